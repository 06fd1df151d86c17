// Mark layers as optional content: the marked-content wrapping of each layer's
// drawing and the catalogue's /OCProperties that list the layer groups.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folv/pdf/document.hpp"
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
// (Marks), /Order the same list, /ON those not in `hidden` and /OFF those in it. An
// empty list adds nothing.
void add_optional_content_properties(pdf::Dictionary& catalog, std::vector<pdf::ObjectId> groups,
                                     const std::set<pdf::ObjectId>& hidden = {});

// The optional-content groups that `document` does not print under its own default
// configuration: /D's /BaseState, then its /ON and /OFF lists, then for the groups of a
// print event of its /AS list their /Usage /Print /PrintState. Parts that do not read
// count as absent.
std::set<pdf::ObjectId> groups_not_printed(const pdf::Document& document);

// The names of those groups as UTF-8, in the order of the file's /OCGs; "(unnamed)" for
// a group without a /Name.
std::vector<std::string> layers_not_printed(const pdf::Document& document);

}  // namespace folv::sheet
