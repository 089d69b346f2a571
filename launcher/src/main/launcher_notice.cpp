#include "main/launcher_notice.h"

#include <string>

#include "main/item_locator.h"
#include "main/link.h"
#include "main/look.h"
#include "main/page_text.h"
#include "main/web_page.h"

namespace pelmor {

void draw_launcher_notice(const AppRelease& launcher, ImVec4 link_colour) {
  // The version is the feed's, of any length.
  const std::string text = "Pelmor Launcher " + shown_text(launcher.version) + " is out.";
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(SLATE));
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  if (link("Download it", link_colour)) {
    // The "About this app" button is where a browser failure is reported;
    // here the outcome is dropped.
    (void)open_web_page();
  }
  ImGui::EndGroup();
  note_item("launcher notice");
}

}  // namespace pelmor
