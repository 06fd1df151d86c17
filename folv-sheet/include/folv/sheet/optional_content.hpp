// Mark layers as optional content: the marked-content wrapping of each layer's
// drawing and the catalogue's /OCProperties that list the layer groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/pdf/object.hpp"

namespace folv::sheet {

// The drawing of one mark layer, and the layer's name when it has one ("Cut Marks").
struct ContentLayer {
  std::string content;
  std::optional<std::string> name;
};

// The layer's name with every blank replaced by "_": its key in a page's
// /Properties and in the writer's group registry.
std::string property_name(std::string_view layer_name);

// The pieces in order; a named one as "/OC /{property} BDC\n", its content, "EMC\n".
std::string begin_optional_content(const std::vector<ContentLayer>& layers);

// Sets the catalogue's /OCProperties: /OCGs the groups sorted by id, /D with /Name
// (Marks), /ON and /Order the same list. An empty list adds nothing.
void add_optional_content_properties(pdf::Dictionary& catalog, std::vector<pdf::ObjectId> groups);

}  // namespace folv::sheet
