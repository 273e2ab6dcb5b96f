#pragma once
// The window's panels and tabs, one file each. The frame update places the
// panels (position, size, fill, border, margins) and calls these for their
// content, inside an ImGui window it has begun.

#include <cstdint>

namespace tarvine {

class FeederApp;

// Panel contents (feeder/panels/*.cpp, feeder/studio.cpp).
void draw_header(FeederApp& app);
void draw_tab_bar(FeederApp& app);
void draw_status_bar(FeederApp& app);
// The central panel's background halos, painted before the tab.
void draw_halo(FeederApp& app);
// The Appearance Studio's content; the frame update compares the appearance
// settings before and after to learn whether to restyle and save.
void draw_appearance_studio(FeederApp& app);

// The update banner above the tab, and the update screen in its place
// (feeder/update_panels.cpp).
void draw_update_banner(FeederApp& app);
void draw_update_screen(FeederApp& app);

// Tabs (feeder/tabs/*.cpp).
void draw_logs_tab(FeederApp& app);
void draw_live_watchlist_tab(FeederApp& app);
void draw_broker_setup_tab(FeederApp& app);
void draw_scrip_master_tab(FeederApp& app);
void draw_amibroker_tab(FeederApp& app);

// ---- look hooks (feeder/theme/*) ----
// Colours (ImU32, premultiplied as ImGui packs them) of the panel frames,
// from the frame's palette.
struct PanelColors {
  std::uint32_t app_bg = 0xFF2A170F;       // central panel fill
  std::uint32_t surface = 0xFF22120C;      // header, status bar, studio fill
  std::uint32_t surface_alt = 0xFF2A170F;  // tab bar fill
  std::uint32_t border = 0x16FFFFFF;
  std::uint32_t border_strong = 0x26FFFFFF;
};
PanelColors panel_colors(const FeederApp& app);
// Start-up: image loaders, fonts, text styles and visuals from the
// configuration's appearance settings (before the first frame).
void install_look(FeederApp& app);
// After the Appearance Studio changed a setting: text styles and visuals again.
void apply_look(FeederApp& app);
// The thin gradient strip along the top edge of the header's rectangle, on
// the foreground layer.
void paint_accent_strip(FeederApp& app, float min_x, float min_y, float max_x, float max_y);

}  // namespace tarvine
