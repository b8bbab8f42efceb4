#pragma once

// Orders Qt's platform fallback list (QT_QPA_PLATFORM) before Qt starts,
// unless the user has chosen (QT_QPA_PLATFORM, or Qt's own -platform, which
// comes first anyway). Where a session offers both X11 and Wayland (XWayland),
// X11 comes first only where it draws as sharp as Wayland, every Wayland
// output being at scale 1: there the window can stand at its place, which a
// Wayland compositor decides itself. On a scaled Wayland desktop Wayland
// comes first. Returns false, having said why on standard error, when there
// is no display, or none that opens.
bool ChoosePlatform(const char* program);

// Says once, on a Wayland session, that the compositor places the window.
void NoteWindowPlacement();
