// A media component module for the plugin loader tests, built in four variants: a good one, one
// with another interface version, one without entry points, one whose registration fails.
#include "mediakit/BaseFilter.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

namespace {

using tessaly::operator""_guid;
constexpr tessaly::Guid kClsidPluginFilter = "{0B7E4A50-2C19-4D6E-8F3A-5B6C7D8E9F02}"_guid;

class PluginFilter : public tessaly::BaseFilter {
  public:
    PluginFilter() : BaseFilter(kClsidPluginFilter) {}
    int GetPinCount() override { return 0; }
    tessaly::BasePin* GetPin(int) override { return nullptr; }
};

}  // namespace

#ifndef TEST_PLUGIN_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
#ifdef TEST_PLUGIN_WRONG_ABI
    return tessaly::kPluginAbi + 100;
#else
    return tessaly::kPluginAbi;
#endif
}

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    tessaly::FilterRegistry* registry, const char* modulePath) {
#ifdef TEST_PLUGIN_FAILS
    (void)registry;
    (void)modulePath;
    return 7;
#else
    tessaly::FilterEntry entry;
    entry.clsid = kClsidPluginFilter;
    entry.friendlyName = "Test Plugin Filter";
    entry.modulePath = modulePath;
    entry.registration.merit = tessaly::MERIT_DO_NOT_USE;
    entry.factory = [](tessaly::RefPtr<tessaly::IBaseFilter>* filter) {
        *filter = tessaly::makeRef<PluginFilter>();
        return tessaly::S_OK;
    };
    registry->registerFilter(std::move(entry));
    return 0;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int test_plugin_without_entry_points() {
    return 0;
}
#endif
