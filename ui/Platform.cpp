/*
 * Decides whether Qt tries X11 or Wayland first, by connecting to each display server on its own
 * and closing the connection again. ChoosePlatform combines what WaylandScaled and X11Opens find
 * and writes the order into QT_QPA_PLATFORM. Qt reads that variable while the application object
 * is constructed, so ChoosePlatform has to run before that, and NoteWindowPlacement after it,
 * since it asks which platform was loaded.
 */
#include "Platform.h"

#include <QGuiApplication>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// What the compositor's outputs say of their scale.
struct Outputs {
    // Kept so that WaylandScaled can destroy each output before it disconnects.
    std::vector<wl_output*> bound;
    bool scaled = false;
};

// The entries stand in the order of the protocol's events. Only the scale matters here; the others
// are empty functions because libwayland aborts on an event whose entry is null.
const wl_output_listener OutputListener{
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) {
        // The flag is only ever set, so one scaled output among several is enough.
        if (factor > 1)
            static_cast<Outputs*>(data)->scaled = true;
    },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_registry_listener RegistryListener{
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        // Outputs tell their scale from version 2 on.
        if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 2)
            return;
        auto* outputs = static_cast<Outputs*>(data);
        auto* output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        outputs->bound.push_back(output);
        // The listener keeps this pointer, so the Outputs object must outlive the round trips.
        wl_output_add_listener(output, &OutputListener, outputs);
    },
    [](void*, wl_registry*, uint32_t) {},
};

// Whether any output of the Wayland compositor is scaled; empty when none
// can be reached.
std::optional<bool> WaylandScaled() {
    // A relative socket name lies in XDG_RUNTIME_DIR; without it there is
    // nothing to reach (and libwayland would say so on its own).
    if (!QByteArray(qgetenv("WAYLAND_DISPLAY")).startsWith('/') &&
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return std::nullopt;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    Outputs outputs;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &outputs);
    // The first round trip brings the outputs, the second their scales.
    const bool answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    for (wl_output* output : outputs.bound)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return std::nullopt;
    return outputs.scaled;
}

bool X11Opens() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null on failure; the error is read from the connection, which
    // must be disconnected in either case.
    const bool opens = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return opens;
}

} // namespace

bool ChoosePlatform(const char* program) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        std::fprintf(stderr,
                     "%s: no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                     program);
        return false;
    }
    const std::optional<bool> waylandScaled = wayland ? WaylandScaled() : std::nullopt;
    const bool x11Opens = x11 && X11Opens();
    // This tests whether the optional holds a value, not the value: a compositor that answers "not
    // scaled" still counts as reachable.
    if (!x11Opens && !waylandScaled) {
        std::fprintf(stderr, "%s: cannot open the graphical display: %s%s%s\n", program,
                     x11 ? "DISPLAY is set but its X server does not answer" : "",
                     x11 && wayland ? "; " : "",
                     wayland ? "WAYLAND_DISPLAY is set but its compositor does not answer" : "");
        return false;
    }
    // An unreachable compositor counts as unscaled here, so X11 leads if it opens. If it opens but
    // an output has scale 2, Wayland leads.
    const bool x11First = x11Opens && !waylandScaled.value_or(false);
    // Qt tries the names in order, so the second remains as the fallback.
    qputenv("QT_QPA_PLATFORM", x11First ? "xcb;wayland" : "wayland;xcb");
    return true;
}

void NoteWindowPlacement() {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        std::fprintf(stderr,
                     "%s: on Wayland the compositor places the window; it opens where the "
                     "compositor puts it, not at 282,158\n",
                     qPrintable(QCoreApplication::applicationName()));
}
