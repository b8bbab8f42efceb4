/*
 * Opens the library under test and looks its functions up by name; one that is missing leaves a
 * null symbol and does not fail the load.
 */
#include "Library.h"

#include <dlfcn.h>
#include <link.h>

namespace check {

const char* FnName(Fn fn) {
    // Indexed by Fn, so the names must keep that enum's order.
    static constexpr std::array<const char*, FnCount> names{"StartDevice", "StopDevice", "ReadData",
                                                            "SetGain",     "LEDon",      "LEDoff"};
    return names[static_cast<int>(fn)];
}

bool Load(const std::string& name, Library& library, std::string& error) {
    library.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        // Must be read before the second dlopen, which would replace the message.
        library.nowError = dlerror();
        library.handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    }
    if (library.handle == nullptr) {
        error = dlerror();
        return false;
    }
    link_map* map = nullptr;
    if (dlinfo(library.handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
        library.path = map->l_name;
    for (int i = 0; i < FnCount; ++i)
        library.symbols[i] = dlsym(library.handle, FnName(static_cast<Fn>(i)));
    return true;
}

} // namespace check
