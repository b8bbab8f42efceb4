#include "Platform.h"

#include <QGuiApplication>

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// What the compositor's outputs say of their scale.
struct Outputs {
    std::vector<wl_output*> bound;
    bool scaled = false;
};

const wl_output_listener OutputListener{
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) {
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

// The windowing systems the session offers, by their variables.
struct Offered {
    bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
};

} // namespace

bool ChoosePlatform(const char* program) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    const auto [x11, wayland] = Offered{};
    if (!x11 && !wayland) {
        std::fprintf(stderr,
                     "%s: no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                     program);
        return false;
    }
    // Only what the session offers is tried. Whether X11 opens is left to
    // Qt, which falls back to the next in the list; trying it here would cost
    // a connection on every start.
    const char* platforms = "wayland";
    if (x11 && wayland)
        platforms = WaylandScaled().value_or(false) ? "wayland;xcb" : "xcb;wayland";
    else if (x11)
        platforms = "xcb";
    qputenv("QT_QPA_PLATFORM", platforms);
    return true;
}

std::atomic<PlatformOpening*> PlatformOpening::active_ = nullptr;

// Before ChoosePlatform() sets it, a set QT_QPA_PLATFORM is the user's.
PlatformOpening::PlatformOpening(const char* program)
    : program_(program), chosenByUser_(qEnvironmentVariableIsSet("QT_QPA_PLATFORM")),
      previous_(Install(this)) {}

QtMessageHandler PlatformOpening::Install(PlatformOpening* opening) {
    active_ = opening;
    return qInstallMessageHandler(&PlatformOpening::Hold);
}

PlatformOpening::~PlatformOpening() {
    opened();
}

void PlatformOpening::opened() {
    if (active_ != this)
        return;
    qInstallMessageHandler(previous_);
    active_ = nullptr;
    std::vector<Message> held;
    {
        const std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (const Message& m : held)
        previous_(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
}

void PlatformOpening::Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    PlatformOpening* self = active_;
    if (self == nullptr) {
        // Another thread's message, let in as the opening ended.
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
        return;
    }
    if (type == QtFatalMsg)
        self->fail(text);
    const std::lock_guard lock(self->mutex_);
    self->held_.push_back(
        {type, QByteArray(context.category ? context.category : "default"), text});
}

void PlatformOpening::fail(const QString& qtMessage) {
    const std::lock_guard lock(mutex_);
    if (chosenByUser_) {
        // The user's own choice: Qt's account of it, without the advice.
        for (const Message& m : held_)
            std::fprintf(stderr, "%s\n", qUtf8Printable(m.text));
        QString text = qtMessage;
        text.remove(QStringLiteral(" Reinstalling the application may fix this problem."));
        std::fprintf(stderr, "%s: %s\n", program_.constData(), qUtf8Printable(text));
    } else {
        const auto [x11, wayland] = Offered{};
        std::fprintf(stderr, "%s: cannot open the graphical display: %s%s%s\n",
                     program_.constData(),
                     x11 ? "DISPLAY is set but its X server does not answer" : "",
                     x11 && wayland ? "; " : "",
                     wayland ? "WAYLAND_DISPLAY is set but its compositor does not answer" : "");
    }
    std::fflush(stderr);
    // Nothing has started yet, the device included: nothing to close.
    std::_Exit(1);
}

void NoteWindowPlacement(QPoint place) {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        std::fprintf(stderr,
                     "%s: on Wayland the compositor places the window; it opens where the "
                     "compositor puts it, not at %d,%d\n",
                     qPrintable(QCoreApplication::applicationName()), place.x(), place.y());
}
