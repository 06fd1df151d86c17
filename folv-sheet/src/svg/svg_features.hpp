// The features of an SVG drawing that the platform's renderer is known to draw otherwise
// than SVG defines, found where the file spells them out.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

namespace folv::sheet {

// The names of the features `document` uses, each once, in a fixed order.
std::vector<std::string> features_drawn_otherwise(const pugi::xml_document& document);

}  // namespace folv::sheet
