// Pigeonet's command-line scan.
#include "mailsender/PigeonetArguments.h"

#include <gtest/gtest.h>

namespace pigeonet {
namespace {

// One command line, without the program name, and the values the scan must give. A field left as
// "" means that its switch was absent or had no value to take.
struct ArgumentCase {
    std::vector<std::string> args;
    PigeonetArguments expected;  // recipient, attachment, text, subject, originator
};

class PigeonetArgumentScan : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(PigeonetArgumentScan, GivesTheValues) {
    // The fields are compared one at a time, so a failure shows which value is wrong.
    const PigeonetArguments a = parsePigeonetArguments(GetParam().args);
    const PigeonetArguments& e = GetParam().expected;
    EXPECT_EQ(a.recipient, e.recipient);
    EXPECT_EQ(a.attachment, e.attachment);
    EXPECT_EQ(a.text, e.text);
    EXPECT_EQ(a.subject, e.subject);
    EXPECT_EQ(a.originator, e.originator);
}

// A switch takes the next argument whatever it looks like: "/TO", "/SUBJECT", "x" gives the
// recipient "/SUBJECT" and leaves "x" over. A last "/TO" with nothing behind it keeps the earlier
// "A". Names match in any case but only whole, so "/TOO" and "--to" set nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PigeonetArgumentScan,
    ::testing::Values(ArgumentCase{{}, {}},
                      ArgumentCase{{"-to", "Alice", "/SUBJECT", "Report", "extra"},
                                   {"Alice", "", "", "Report", ""}},
                      ArgumentCase{{"/ATTACH"}, {}},
                      ArgumentCase{{"/TO", "A", "/TO", "B"}, {"B", "", "", "", ""}},
                      ArgumentCase{{"/TO", "A", "/TO"}, {"A", "", "", "", ""}},
                      ArgumentCase{{"/CC", "x"}, {}}, ArgumentCase{{"-", "/", "", "x"}, {}},
                      ArgumentCase{{"/tExT", "body", "-From", "me", "-attach", "a.txt"},
                                   {"", "a.txt", "body", "", "me"}},
                      ArgumentCase{{"/TO", "/SUBJECT", "x"}, {"/SUBJECT", "", "", "", ""}},
                      ArgumentCase{{"/TOO", "x", "--to", "y"}, {}}));

}  // namespace
}  // namespace pigeonet
