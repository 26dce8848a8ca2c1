// The width and height steps each output format takes from the settings.
#include <gtest/gtest.h>

#include "engine/OutputConstraint.h"

namespace tessaly {
namespace {

TEST(OutputSize, ConstraintPairByOutputFormat) {
    // The four pairs are all different, so a format that reads the wrong pair is noticed.
    ConverterSettings s;
    s.widthConstraint = 0;
    s.heightConstraint = 1;
    s.xvidWidthConstraint = 2;
    s.xvidHeightConstraint = 3;
    s.x264WidthConstraint = 4;
    s.x264HeightConstraint = 0;
    s.wmvWidthConstraint = 1;
    s.wmvHeightConstraint = 2;
    struct Case {
        uint32_t format;
        uint32_t we, he;
    };
    // Formats 1 and 5 share the Xvid pair, 3 takes the WMV pair and 4 the x264 pair. 0 and 2 use
    // the general pair, and so does the unknown format 9.
    const Case cases[] = {{0, 0, 1}, {1, 2, 3}, {2, 0, 1}, {3, 1, 2},
                          {4, 4, 0}, {5, 2, 3}, {9, 0, 1}};
    for (const Case& c : cases) {
        s.outputFormat = c.format;
        SizeConstraint got = sizeConstraintFor(s);
        EXPECT_EQ(got.widthExponent, c.we) << c.format;
        EXPECT_EQ(got.heightExponent, c.he) << c.format;
    }
    s.outputFormat = 4;
    s.x264WidthConstraint = 12;  // only reachable by editing the store
    // 12 is brought down to 4, the largest step.
    EXPECT_EQ(sizeConstraintFor(s).widthExponent, 4u);
    ConverterSettings defaults;
    EXPECT_EQ(sizeConstraintFor(defaults).widthExponent, 3u);
    EXPECT_EQ(sizeConstraintFor(defaults).heightExponent, 3u);
}

}  // namespace
}  // namespace tessaly
