// Opening a file the way the program reads it, for the splitter tests: the file source, and the
// splitter chosen for its container inside a FilterHarness (Mode::Recording, so the events of both
// are recorded), with the file source as the harness's real upstream filter (pull mode).
//
//   std::unique_ptr<FilterHarness> h;
//   ASSERT_EQ(openSplitter(path, &h), S_OK);
//   h->connectSinks();                          // a fake sink on every output pin
//   ASSERT_EQ(h->run(), S_OK);
//   ASSERT_TRUE(h->waitForEndOfStreamOnAll(20s));
//   auto video = h->sinkOn("Video")->received();
//
// The sinks keep the facts of each sample, not its bytes. Called from the test's thread.
#pragma once

#include <memory>
#include <string>

#include "avformat/SplitterIdentity.h"
#include "mediakit/Filter.h"
#include "support/FilterHarness.h"

namespace tessaly::test {

// Loads `path` into a new file source. The Load result.
HRESULT loadFile(const std::string& path, RefPtr<IBaseFilter>* source);
// The container subtype the source offers (null when it offers none).
Guid containerSubtype(IBaseFilter* source);
// Creates `identity`'s splitter, or the one registered for the source's subtype (the generic one
// when no other takes it), unconnected. The creation result.
HRESULT createSplitter(IBaseFilter* source, RefPtr<IBaseFilter>* splitter,
                       const SplitterIdentity* identity = nullptr);
// createSplitter(), the harness around the splitter, and the source connected to its input. The
// creation or connection result; the harness is made only once the splitter is.
HRESULT splitFile(IBaseFilter* source, std::unique_ptr<FilterHarness>* harness,
                  const SplitterIdentity* identity = nullptr);
// loadFile() and splitFile(); the first failure.
HRESULT openSplitter(const std::string& path, std::unique_ptr<FilterHarness>* harness);

}  // namespace tessaly::test
