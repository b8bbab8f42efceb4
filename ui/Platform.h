#pragma once

// Picks the windowing system before Qt starts, unless the user chose one
// (QT_QPA_PLATFORM, or -platform). Where a session offers both X11 and
// Wayland (XWayland), X11 comes first: there the window can be put at its
// place, which a Wayland compositor decides itself. Either falls back to the
// other. Returns false, having said why, when there is no display at all.
bool ChoosePlatform(int argc, char** argv);

// Says once, on a Wayland session, that the compositor places the window.
void NoteWindowPlacement();
