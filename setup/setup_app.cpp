/*
 * Draws the setup or uninstall window with Dear ImGui and does the work inside the frame in which
 * a button is clicked. Each update() rebuilds the whole window: the header, then a page whose
 * cards depend on uninstall_mode, then the error and log. The widgets write straight into options,
 * which run_install_now passes to run_install. The outcome lives in error, log, installed_exe and
 * uninstall_done, and these decide what is drawn next. Closing is only requested, through
 * close_requested.
 */
#include "setup/setup_app.h"

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "core/bridge/amibroker_arch.h"
#include "core/bridge/amibroker_host.h"
#include "core/base/version.h"
#include "feeder/loop/display_scale.h"
#include "setup/install.h"
#include "setup/uninstall.h"

namespace tarvine {
namespace {

using namespace setup_color;

// Both are in points: Card scales its margin itself, while the gap goes through px() where it is
// used.
constexpr float kCardMargin = 16.0f;
constexpr float kCardGap = 10.0f;

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// A card: content drawn on the top channel, its fill and border painted
// beneath once the content's height is known.
// Margin and rounding in points; the width in pixels.
class Card {
 public:
  // The constructor opens the card and the destructor closes it, so the enclosing braces decide
  // what lies inside. ImGui does not support nested channel splits on one draw list, so a card
  // must end before the next begins.
  Card(float scale, float content_width, float margin, ImU32 fill, ImU32 border, float rounding)
      : width_(content_width), margin_(margin * scale), line_(scale), fill_(fill), border_(border),
        rounding_(rounding * scale) {
    draw_ = ImGui::GetWindowDrawList();
    draw_->ChannelsSplit(2);
    draw_->ChannelsSetCurrent(1);
    start_ = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({start_.x + margin_ + line_, start_.y + margin_ + line_});
    ImGui::BeginGroup();
    // The wrap position is relative to the window, unlike start_, which is in screen coordinates.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width_);
    // The group's width is the content width even when the content is narrower.
    ImGui::Dummy({width_, 0});
  }
  // Here the order matters: the group must end before its rectangle gives the height, and the fill
  // goes to channel 0 so that the merge puts it under the content already drawn on channel 1.
  ~Card() {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + margin_ + line_;
    const ImVec2 end{start_.x + width_ + 2 * margin_ + 2 * line_, bottom};
    draw_->ChannelsSetCurrent(0);
    draw_->AddRectFilled(start_, end, fill_, rounding_);
    draw_->AddRect(start_, end, border_, rounding_, 0, line_);
    draw_->ChannelsMerge();
    // The cursor goes back to the corner and one item of the card's full size is laid over it.
    // Otherwise the layout would continue from the group's end, leaving out the bottom margin and
    // border.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy({end.x - start_.x, end.y - start_.y});
  }
  // A copy would run the destructor twice, ending the group and merging the channels a second
  // time.
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

 private:
  float width_, margin_, line_;
  ImU32 fill_, border_;
  float rounding_;
  ImDrawList* draw_ = nullptr;
  ImVec2 start_;
};

// The Dummy is an item of its own, so the vertical item spacing applies before and after it: with
// the page's spacing of 4 at scale 1, space(10) between two items leaves 18 pixels.
void space(float pixels) { ImGui::Dummy({0, pixels}); }

}  // namespace

// The first detected install is preselected; the fixed default folder is used only when none was
// detected. All options start switched on.
InstallOptions initial_window_options(const KnownFolders& folders, const std::vector<AmiBrokerInstall>& detected) {
  InstallOptions o;
  o.install_dir = utf8_from_path(default_install_dir(folders));
  o.amibroker_dir = detected.empty() ? std::string(kDefaultAmiBrokerDir) : detected.front().folder;
  o.install_plugin = o.desktop_shortcut = o.start_menu_shortcut = o.register_uninstall = true;
  o.launch_after_install = true;
  return o;
}

SetupApp::SetupApp(ImGuiIO& io, bool uninstall, SetupHost host, float scale)
    : uninstall_mode(uninstall), launch(launch_feeder), host_(std::move(host)),
      scale_(ui_scale_for(scale)) {
  fonts_.load(io, scale_);
  // Detection has to come before the options, which take their AmiBroker folder from its first
  // result.
  detected = detect_amibroker_installs(host_.amibroker);
  options = initial_window_options(host_.folders, detected);
}

// Only the scale and fonts change here; the style follows at the next update(), which applies it
// anew each frame. Options, log and results are kept.
void SetupApp::rescale(ImGuiIO& io, float scale) {
  scale_ = ui_scale_for(scale);
  fonts_.load(io, scale_);
}

// Records the rectangle of the last item drawn, so it must be called before another item is added.
// Passing the widget call as the argument ensures this, as arguments are evaluated first. The
// click is returned unchanged, so the call can stand in an if. A repeated label overwrites the
// earlier spot.
bool SetupApp::remember(const char* label, bool clicked) {
  widgets[label] = Spot{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  return clicked;
}

void SetupApp::update() {
  // Widgets not drawn in this frame thus have no entry, for example the Install button after a
  // successful install.
  widgets.clear();
  // Must precede the pushes below, which take the horizontal item spacing from the style just set.
  apply_setup_style(ImGui::GetStyle(), scale_);
  // The toolkit's pointer distances are pixels too.
  ImGui::GetIO().MouseDragThreshold = 6.0f * scale_;
  ImGui::GetIO().MouseDoubleClickMaxDist = 6.0f * scale_;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Without padding the header's line reaches both window edges; the page pushes a padding of its
  // own. The vertical spacing is zeroed next so that the page joins the header directly.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  ImGui::PushFont(fonts_.get(SetupFamily::Inter, SetupFonts::kBodySize));
  ImGui::Begin("##setup", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  header();
  page();
  ImGui::End();
  ImGui::PopFont();
  ImGui::PopStyleVar(2);
}

void SetupApp::header() {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float full = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos({top.x + px(20), top.y + px(14)});
  // The outer group joins the logo and the text block into one item, so the taller of the two sets
  // the header's height.
  ImGui::BeginGroup();
  if (logo_) {
    ImGui::Image(logo_, px(40, 40));
  } else {
    // Keeps the logo's space when there is no texture, so the text does not shift.
    ImGui::Dummy(px(40, 40));
  }
  ImGui::SameLine(0, px(12));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushFont(fonts_.get(SetupFamily::Sora, 20));
  ImGui::TextColored(vec(kText), "Tar");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(vec(kBrand), "vine");
  ImGui::PopFont();
  ImGui::SameLine(0, 0);
  ImGui::PushFont(fonts_.get(SetupFamily::Sora, 16));
  // Bottom-aligned with the larger "Tarvine" text.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetTextLineHeight() * 0.25f));
  ImGui::TextColored(vec(kAccent), "%s",
                     uninstall_mode ? " \u2014 AmiBroker ZuriZure Uninstaller" : " \u2014 AmiBroker ZuriZure Setup Wizard");
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PushFont(fonts_.get(SetupFamily::Inter, 12));
  ImGui::TextColored(vec(kSecondary), "%s",
                     fmt::format("Version {} \u00B7 Bundles Desktop Feeder + 32-bit/64-bit Native AmiBroker ADK Plugin DLLs",
                                 kVersion)
                         .c_str());
  ImGui::PopFont();
  ImGui::EndGroup();
  ImGui::EndGroup();
  // Read directly after EndGroup, while the outer group is still the last item. The cursor then
  // moves below the line, where the page begins.
  const float bottom = ImGui::GetItemRectMax().y + px(14);
  draw->AddLine({top.x, bottom}, {top.x + full, bottom}, kBorder, px(1.0f));
  ImGui::SetCursorScreenPos({top.x, bottom + px(1)});
}

// The cards are drawn before the error and log, so the outcome of a click already shows in the
// same frame. The child window scrolls when the content is taller than the space left.
void SetupApp::page() {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(kPanel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, px(20, 16));
  ImGui::BeginChild("##page", {0, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  // The 34 is what a card adds around its content: two margins of 16 and two border lines of 1. At
  // scale 1, 600 available pixels give a content width of 566 and a card of exactly 600. The
  // content never gets narrower than 320 points.
  const float w = std::max(px(320.0f), ImGui::GetContentRegionAvail().x - px(34.0f));
  card_width = w;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, px(8, 4));
  if (uninstall_mode) {
    uninstall_card(w);
  } else {
    install_cards(w);
  }
  if (error) {
    space(px(kCardGap));
    Card card(scale_, w, 12, kErrorFill, kErrorBorder, 10);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kErrorText));
    // Passed through "%s" so that a percent sign in the message, such as one in a path, is not
    // read as a format.
    ImGui::TextWrapped("%s", fmt::format("\u2715 Error: {}", *error).c_str());
    ImGui::PopStyleColor();
  }
  if (!log.empty()) {
    space(px(kCardGap));
    Card card(scale_, w, 12, kWindow, kBorder, 10);
    ImGui::PushFont(fonts_.get(SetupFamily::Inter, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kLogLine));
    for (const auto& line : log) ImGui::TextWrapped("%s", fmt::format("\u2713 {}", line).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

namespace {

// Factors above 1 lighten and those below 1 darken; alpha stays as it is. With 1.08 a channel of
// 0.5 becomes 0.54, and one of 0.95 would reach 1.026 and is held at 1.
ImVec4 shade(ImU32 colour, float factor) {
  ImVec4 c = vec(colour);
  c.x = std::min(1.0f, c.x * factor);
  c.y = std::min(1.0f, c.y * factor);
  c.z = std::min(1.0f, c.z * factor);
  return c;
}

void heading(ImFont* font, const char* text) {
  ImGui::PushFont(font);
  ImGui::TextColored(vec(kText), "%s", text);
  ImGui::PopFont();
}

// Measures with the font and frame padding in force at the call, so these must be the ones the
// button is drawn with. The `true` leaves out an id suffix after "##".
float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A one-line field as wide as asked, with the page's roomier padding.
void text_field(float scale, const char* id, std::string& value, float width) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10 * scale, 7 * scale});
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, &value);
  ImGui::PopStyleVar();
}

bool coloured_button(ImFont* font, const char* label, ImU32 fill, ImVec2 min_size) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Button, vec(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shade(fill, 1.08f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shade(fill, 0.9f));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(kOnColour));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(fill));
  // Measured after PushFont for that reason. The minimum width gives way to a longer label, while
  // the height is fixed.
  const ImVec2 size{std::max(min_size.x, button_width(label)), min_size.y};
  const bool clicked = ImGui::Button(label, size);
  ImGui::PopStyleColor(5);
  ImGui::PopFont();
  return clicked;
}

}  // namespace

// Each card sits in its own braces so that its destructor runs before the gap and the next card.
void SetupApp::install_cards(float w) {
  ImFont* heading_font = fonts_.get(SetupFamily::Inter, 14.5f);
  {
    Card card(scale_, w, kCardMargin, kWindow, kBorder, 12);
    heading(heading_font, "1. Application Installation Folder");
    // Laid out from the row's right edge: "Program Files" rightmost.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // With w = 500, a gap of 8 and widths of 100 and 180, the per-user button starts at 212 and
    // ends at 392, and "Program Files" fills 400 to 500.
    const float pf = button_width("Program Files");
    const float pu = button_width("Per-User (Recommended)");
    // Inside a group SameLine's offset counts from the group's left edge.
    ImGui::SameLine(w - pf - gap - pu);
    // Both buttons merely overwrite the path, which can still be edited. They come before the
    // field, so it shows the new path in the same frame.
    if (remember("Per-User (Recommended)", ImGui::Button("Per-User (Recommended)"))) {
      options.install_dir = utf8_from_path(default_install_dir(host_.folders));
    }
    ImGui::SameLine(w - pf);
    if (remember("Program Files", ImGui::Button("Program Files"))) {
      options.install_dir = std::string(kProgramFilesInstallDir);
    }
    space(px(8));
    text_field(scale_, "##install_dir", options.install_dir, w);
  }
  space(px(kCardGap));
  {
    Card card(scale_, w, kCardMargin, kWindow, kBorder, 12);
    heading(heading_font, "2. AmiBroker Native Plugin & Format Auto-Setup");
    space(px(6));
    const char* plugin_label =
        "Automatically install bitness-matched TarvineDataPlugin.dll (32-bit/64-bit) & .format files into AmiBroker";
    remember(plugin_label, ImGui::Checkbox(plugin_label, &options.install_plugin));
    // Unticking the box hides the folder row but keeps the folder, which is back when the box is
    // ticked again.
    if (options.install_plugin) {
      space(px(8));
      // The start of the row is kept in two systems: window coordinates for the field's width,
      // screen coordinates for comparison with item rectangles.
      const float row_x = ImGui::GetCursorPosX();
      const float row_screen_x = ImGui::GetCursorScreenPos().x;
      // The same padding as in text_field, so the label lines up with the text inside the field
      // beside it.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, px(10, 7));
      ImGui::AlignTextToFramePadding();
      ImGui::PopStyleVar();
      ImGui::TextColored(vec(kText), "AmiBroker Folder:");
      ImGui::SameLine();
      // The field takes what the label leaves of the row: with row_x = 37, w = 500 and the cursor
      // at 160 it is 377 wide and ends at the content's right edge.
      text_field(scale_, "##amibroker_dir", options.amibroker_dir, row_x + w - ImGui::GetCursorPosX());
      if (!detected.empty()) {
        space(px(6));
        ImGui::PushFont(fonts_.get(SetupFamily::Inter, 11.5f));
        ImGui::TextColored(vec(kSecondary), "Detected AmiBroker Installs:");
        ImGui::PopFont();
        const float right = row_screen_x + w;
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        ImGui::PushFont(fonts_.get(SetupFamily::Inter, 12));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, px(6, 2));
        for (std::size_t i = 0; i < detected.size(); ++i) {
          const auto& install = detected[i];
          const std::string label = fmt::format("{} ({})", install.folder, arch_label(install.arch));
          // The index after "##" is not shown but keeps the ImGui ids distinct when two installs
          // have the same label. The widget map uses the plain label.
          const std::string id = fmt::format("{}##detected{}", label, i);
          // A wrapping row: a button that would pass the card's edge starts a new line.
          const float last_right = ImGui::GetItemRectMax().x;
          // For the first button the last item is the caption, so it may sit beside it. With right
          // = 520, last_right = 300 and a gap of 8, a button of 200 ends at 508 and stays, while
          // one of 220 would end at 528 and wraps.
          if (last_right + gap + button_width(label.c_str()) <= right) {
            ImGui::SameLine(0, gap);
          } else {
            space(px(4));
          }
          // Only fills in the folder field; nothing is installed until the button in the last card
          // is clicked.
          if (remember(label.c_str(), ImGui::Button(id.c_str()))) options.amibroker_dir = install.folder;
        }
        ImGui::PopStyleVar();
        ImGui::PopFont();
      }
    }
  }
  space(px(kCardGap));
  {
    Card card(scale_, w, kCardMargin, kWindow, kBorder, 12);
    heading(heading_font, "3. Shortcuts & Windows Integration");
    space(px(6));
    // The pointers lead into options, so a tick takes effect at once and there is no separate
    // apply step.
    const std::pair<const char*, bool*> boxes[] = {
        {"Create Desktop Shortcut (Tarvine AmiBroker ZuriZure)", &options.desktop_shortcut},
        {"Create Start Menu Shortcut", &options.start_menu_shortcut},
        {"Register in Windows Installed Apps (Add/Remove Programs)", &options.register_uninstall},
        {"Launch Tarvine AmiBroker ZuriZure when installation completes", &options.launch_after_install},
    };
    for (const auto& [label, value] : boxes) {
      remember(label, ImGui::Checkbox(label, value));
      space(px(2));
    }
    space(px(12));
    setup_actions();
  }
}

// installed_exe selects the buttons: it is set only by a successful install, so after a failure
// the Install button stays and the user can try again.
void SetupApp::setup_actions() {
  if (!installed_exe) {
    const char* label = "\u2B07 Install Tarvine ZuriZure Now";
    if (remember(label, coloured_button(fonts_.get(SetupFamily::Inter, 14.5f), label, kBrand, px(260, 38)))) {
      run_install_now();
    }
    return;
  }
  const char* launch_label = "\u25B6 Launch Tarvine ZuriZure & Exit Setup";
  if (remember(launch_label, coloured_button(fonts_.get(SetupFamily::Inter, 14), launch_label, kAccent, px(280, 38)))) {
    // The launch result is not looked at; the window asks to close either way.
    launch_installed();
    close_requested = true;
  }
  ImGui::SameLine();
  ImGui::PushFont(fonts_.get(SetupFamily::Inter, 13.5f));
  // The width is measured while the button's font is still pushed. PopFont adds no item, so
  // remember() below still finds this button's rectangle.
  const bool close =
      ImGui::Button("Close Setup", {std::max(px(120.0f), button_width("Close Setup")), px(38)});
  ImGui::PopFont();
  if (remember("Close Setup", close)) close_requested = true;
}

// Runs to completion within the frame, so the window does not redraw meanwhile. The previous
// outcome is cleared first; lines that run_install logs before failing stay visible next to the
// error.
void SetupApp::run_install_now() {
  log.clear();
  error.reset();
  auto installed = run_install(options, log, host_);
  if (!installed) {
    error = installed.error();
    return;
  }
  // A failed launch is ignored here, since the installation itself has succeeded.
  if (options.launch_after_install) (void)launch(*installed);
  installed_exe = *installed;
}

// Does nothing until an install has succeeded.
void SetupApp::launch_installed() {
  if (installed_exe) (void)launch(*installed_exe);
}

// The uninstall button works once: uninstall_done is set whatever run_uninstall reports, and from
// the next frame only the close button is offered. Its return value is kept in self_deletion and
// not acted on here.
void SetupApp::uninstall_card(float w) {
  Card card(scale_, w, kCardMargin, kWindow, kBorder, 12);
  heading(fonts_.get(SetupFamily::Inter, 16), "Uninstall Tarvine AmiBroker ZuriZure");
  space(px(6));
  ImGui::TextWrapped(
      "This will remove Tarvine AmiBroker ZuriZure, its Desktop/Start Menu shortcuts, and Windows Installed Apps "
      "registration.");
  space(px(14));
  ImFont* font = fonts_.get(SetupFamily::Inter, 14);
  if (!uninstall_done) {
    if (remember("Uninstall Now", coloured_button(font, "Uninstall Now", kDanger, px(180, 36)))) {
      log.clear();
      self_deletion = run_uninstall(log, host_);
      uninstall_done = true;
    }
  } else if (remember("Close Uninstaller", coloured_button(font, "Close Uninstaller", kAccent, px(180, 36)))) {
    close_requested = true;
  }
}

}  // namespace tarvine
