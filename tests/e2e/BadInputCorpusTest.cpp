// probe, analyze and convert over the bad-input corpus, each under a deadline: no crash, no
// hang, no partial output after a failure, and exit code 0 only with an output that decodes.
// TESSALY_BAD_INPUTS=full runs the larger corpus (more cut points, seeds and containers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/BadInputCorpus.h"
#include "e2e/CliProcess.h"
#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool fullCorpus() {
    const char* v = std::getenv("TESSALY_BAD_INPUTS");
    return v && std::string(v) == "full";
}

// The output opens and decodes to the end, and its video without a single error. Audio passed
// through unchanged keeps whatever damage the input's audio had; that is the input's, not ours.
bool decodable(const std::string& path, std::string* errors) {
    test::CommandResult whole =
        test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    test::CommandResult video = test::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "null", "-"});
    *errors = whole.errors + video.errors;
    return whole.exitCode == 0 && video.exitCode == 0 && video.errors.empty();
}

// Ended on its own, with one of the program's exit codes (no signal, no deadline).
void expectCleanEnd(int code, const std::string& what, const CliProcess& cli) {
    EXPECT_NE(code, -1) << what << " hung\n" << cli.errors();
    EXPECT_TRUE(code >= 0 && code <= 2) << what << " ended with " << code << "\n" << cli.errors();
}

TEST(BadInputs, NoCrashNoHangNoFalseSuccess) {
    const std::vector<BadInput> corpus = badInputCorpus(fullCorpus());
    const char* formats[] = {"MKV", "XVID-AVI", "X264-MKV", "WMV", "AVI"};
    size_t converted = 0, refused = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const BadInput& input = corpus[i];
        SCOPED_TRACE(input.kind + ": " + input.path);
        {
            CliProcess cli({"probe", "--", input.path});
            expectCleanEnd(cli.finish(30s), "probe", cli);
        }
        {
            CliProcess cli({"analyze", "--", input.path});
            expectCleanEnd(cli.finish(60s), "analyze", cli);
        }
        test::TempDir out;
        const char* format = formats[i % std::size(formats)];
        CliProcess cli(
            {"convert", "--format", format, "-o", out.path().string(), "--", input.path});
        int code = cli.finish(120s);
        expectCleanEnd(code, std::string("convert to ") + format, cli);
        CliResult r = cli.result();
        std::vector<fs::path> outputs;
        for (const auto& e : fs::directory_iterator(out.path()))
            outputs.push_back(e.path());
        if (code == 0) {
            ++converted;
            ASSERT_EQ(r.rows.size(), 1u) << r.output;
            EXPECT_EQ(r.rows[0]["status"].rfind("Created \"", 0), 0u) << r.rows[0]["status"];
            ASSERT_EQ(outputs.size(), 1u);
            std::string errors;
            EXPECT_TRUE(decodable(outputs[0].string(), &errors)) << errors;
            const StreamInfo* video = probe(outputs[0].string(), true).first("video");
            ASSERT_NE(video, nullptr);
            EXPECT_GT(video->frames, 0);
        } else {
            ++refused;
            EXPECT_TRUE(outputs.empty()) << "a failed conversion left " << outputs[0];
            for (const auto& row : r.rows)
                EXPECT_NE(row.at("status").rfind("Created", 0), 0u) << row.at("status");
        }
    }
    // The corpus is only worth something when it has both kinds.
    EXPECT_GT(converted, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tessaly::e2e
