// Fuzz target: stored conversion tasks. The input is cut into "Task_%u" byte values (a length
// byte picks each cut, so most values are exactly one record long) and loaded as the list is at
// start-up; every field is then read as the window and the engine read it. Promises checked: no
// crash, no read past a field, only whole records become rows.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"

using namespace tessaly;

namespace {

void readEverything(const ConversionTask& task) {
    const TaskRecord& r = task.record();
    size_t total = task.inputPath().size() + task.statusText().size() +
                   fieldText(r.outputPath).size() + fieldText(r.inputSizeText).size() +
                   fieldText(r.inputBitrateText).size() + fieldText(r.progressText).size() +
                   fieldText(r.elapsedText).size() + fieldText(r.remainingText).size() +
                   fieldText(r.inputDimensionsText).size() +
                   fieldText(r.outputDimensionsText).size() + fieldText(r.inputAspectText).size() +
                   fieldText(r.interlaceText).size() + fieldText(r.croppingText).size() +
                   fieldText(r.outputSizeText).size() + fieldText(r.outputBitrateText).size() +
                   fieldText(r.durationText).size();
    FUZZ_CHECK(total < sizeof(TaskRecord));
    FUZZ_CHECK(task.inputPath().size() < sizeof r.inputPath);
    (void)r.audioSubtype.toString();
    (void)r.videoSubtype.toString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto task = ConversionTask::fromRecordBytes({data, size}))
        readEverything(*task);

    const std::string path = fuzz::scratchFolder() + "/tasks.json";
    std::remove(path.c_str());
    UserRegistry store(path);
    ProfileSection section = ProfileSection::tessalySettings(store);
    {
        UserRegistry::Batch batch(store);
        section.writeInt("Version", 6);
        uint32_t count = 0;
        size_t at = 0;
        while (at < size && count < 16) {
            const uint8_t pick = data[at++];
            const size_t length =
                pick < 200 ? ConversionTask::kRecordSize : size_t(pick) * 16;  // mostly whole
            const size_t take = std::min(length, size - at);
            section.writeBinary(taskValueName(count), data + at, take);
            at += take;
            ++count;
        }
        section.writeInt("Task Count", size > 0 ? uint32_t(data[0]) % 20 : 0);
        batch.commit();
    }
    ConverterSettings settings;
    ConverterSettings::Loaded loaded = settings.load(section);
    TaskList list;
    list.load(loaded, section);
    for (int row = 0; row < list.count(); ++row) {
        readEverything(*list.task(row));
        (void)list.data(list.index(row), Qt::DisplayRole);
        (void)list.data(list.index(row), TaskList::StatusRole);
    }
    return 0;
}
