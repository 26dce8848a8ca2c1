// The inventory of the registered components: categories in registration order with their
// filters, the "RegFilter" forms, the module's fingerprint and the registered pins.
#include <gtest/gtest.h>

#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "tracelog/FilterInventory.h"

namespace tessaly {
namespace {

// Serves both as the splitter's class id and as the class id of its pin medium, so the same text
// is expected in both places.
constexpr Guid kClsid = "{11111111-2222-3333-4444-555555555555}"_guid;
constexpr Guid kPinCategory = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"_guid;

// Registers two filters that differ in what they leave out, dumps the registry once and compares
// three stretches of the text: the start, the splitter's pins and the end. The file statistics
// between them vary from run to run and are not compared.
TEST(FilterInventory, CategoriesFiltersModulesAndPins) {
    FilterRegistry registry;
    registry.registerCategory(CLSID_LegacyAmFilterCategory, "DirectShow Filters");
    // No category is set here, and the filter is expected under the legacy category, which is thus
    // the default of FilterEntry.
    FilterEntry splitter;
    splitter.clsid = kClsid;
    splitter.friendlyName = "Test <Splitter> & Co";
    splitter.registration.merit = 0x00600000;
    // Flags and category stay at their defaults, which must come out as four zeros and the
    // all-zero GUID.
    RegPin in;
    in.types = {{MEDIATYPE_Stream, Guid()}};
    RegPin out;
    out.flags = REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY;
    out.category = kPinCategory;
    // Mediums are logged before types, whatever the order of assignment here; 7 and 9 become data1
    // 0x00000007 and data2 0x00000009.
    out.mediums = {{kClsid, 7, 9}};
    out.types = {{MEDIATYPE_Video, Guid()}, {MEDIATYPE_Audio, Guid()}};
    splitter.registration.pins = {in, out};
    splitter.modulePath = executablePath();
    registry.registerFilter(splitter);
    FilterEntry compressor;
    // The test never calls registerCategory for this category, yet the filter must be listed
    // inside a RegFilterCategory element, after the legacy one.
    compressor.category = CLSID_VideoCompressorCategory;
    compressor.shortName = "test";
    compressor.friendlyName = "Test Codec";
    compressor.registration.merit = 0x00200000;
    compressor.modulePath = "/nowhere/test.so";
    registry.registerFilter(compressor);

    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    ASSERT_EQ(DumpFilterCategories(log, registry), S_OK);
    EXPECT_EQ(log.depth(), 0u);
    log.Close();
    std::string text = test::readFile(dir.file("log.xml"));

    const std::string legacy = TraceLog::GuidText(CLSID_LegacyAmFilterCategory);
    const std::string video = TraceLog::GuidText(CLSID_VideoCompressorCategory);
    const std::string expectStart =
        "<RegFilterCategories>\r\n"
        "   <RegFilterCategory name=\"DirectShow Filters\" clsid=\"" +
        legacy +
        "\">\r\n"
        "      <RegFilter name=\"Test &lt;Splitter&gt; &amp; Co\" clsid=\"" +
        kClsid.toString() + "\" displayname=\"@device:sw:" + legacy + "\\" + kClsid.toString() +
        "\" merit=\"0x00600000\" version=\"2\">\r\n"
        "         <FileInfo path=\"" +
        executablePath() + "\">\r\n";
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    EXPECT_EQ(text.rfind(expectStart, 0), 0u) << text;
    const std::string pins =
        "         <RegFilterPin name=\"pin 00\" many=\"0\" output=\"0\" rendered=\"0\" zero=\"0\" "
        "category=\"{00000000-0000-0000-0000-000000000000}\">\r\n"
        "            <RegPinType name=\"type 00\" majortype=\"" +
        TraceLog::GuidText(MEDIATYPE_Stream) +
        "\" subtype=\"{00000000-0000-0000-0000-000000000000}\" />\r\n"
        "         </RegFilterPin>\r\n"
        "         <RegFilterPin name=\"pin 01\" many=\"1\" output=\"1\" rendered=\"0\" zero=\"0\" "
        "category=\"" +
        kPinCategory.toString() +
        "\">\r\n"
        "            <RegPinMedium name=\"medium 00\" data1=\"0x00000007\" data2=\"0x00000009\" "
        "clsid=\"" +
        kClsid.toString() +
        "\" />\r\n"
        "            <RegPinType name=\"type 00\" majortype=\"" +
        TraceLog::GuidText(MEDIATYPE_Video) +
        "\" subtype=\"{00000000-0000-0000-0000-000000000000}\" />\r\n";
    EXPECT_NE(text.find(pins), std::string::npos) << text;
    // The compressor: no class id, its display name by short name, a module that is gone.
    const std::string codec =
        "      <RegFilter name=\"Test Codec\" displayname=\"@device:cm:" + video +
        "\\test\" merit=\"0x00200000\" version=\"2\">\r\n"
        "         <FileInfo path=\"/nowhere/test.so\">\r\n"
        "            <FileStats error=\"0x80070003\" />\r\n"
        "         </FileInfo>\r\n"
        "      </RegFilter>\r\n"
        "   </RegFilterCategory>\r\n"
        "</RegFilterCategories>\r\n";
    // Must stop the test when the text is too short: the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), codec.size());
    // Comparing the tail also shows that a filter without pins gets no RegFilterPin element and
    // that nothing follows the closing tag.
    EXPECT_EQ(text.substr(text.size() - codec.size()), codec) << text;
}

}  // namespace
}  // namespace tessaly
