#pragma once

#include <string>
#include <string_view>

namespace ketrona::panel_dev {

// The browser pages of the panel. Every text put in a page is escaped.
std::string signed_in_page(std::string_view masked_device, std::string_view version);
std::string sign_in_refused_page(std::string_view reason);
std::string maintenance_page(bool active);

std::string html_escaped(std::string_view text);

}  // namespace ketrona::panel_dev
