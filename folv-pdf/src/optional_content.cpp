/*
 * Writes layers as marked content and registers their groups in the catalog. The name after /OC is
 * looked up in the page's /Properties resources, whose keys must be spelled as property_name
 * spells them.
 */
#include "folv/pdf/optional_content.hpp"

#include <algorithm>

#include "folv/pdf/writer_utils.hpp"

namespace folv::pdf {

std::string property_name(std::string_view layer_name) {
  std::string name(layer_name);
  // A space would end the PDF name: "Cut line" becomes "Cut_line".
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string begin_optional_content(const std::vector<ContentLayer>& layers) {
  std::string out;
  for (const ContentLayer& layer : layers) {
    // Unnamed content goes out bare, tied to no group.
    if (!layer.name) {
      out += layer.content;
      continue;
    }
    out += "/OC /" + property_name(*layer.name) + " BDC\n";
    out += layer.content;
    out += "EMC\n";
  }
  return out;
}

void add_optional_content_properties(Dictionary& catalog, std::vector<ObjectId> groups) {
  if (groups.empty()) return;
  std::sort(groups.begin(), groups.end());
  Array references = object_id_references(groups);
  Dictionary defaults{{"Name", Object::string("Marks")}, {"ON", references}, {"Order", references}};
  catalog.set("OCProperties",
              Dictionary{{"OCGs", std::move(references)}, {"D", std::move(defaults)}});
}

}  // namespace folv::pdf
