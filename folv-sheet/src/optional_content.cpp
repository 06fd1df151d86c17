/*
 * Wraps the content of named layers in optional-content sections and lists the layers' groups in
 * the catalog, both on by default.
 */
#include "folv/sheet/optional_content.hpp"

#include <algorithm>

#include "folv/sheet/writer_utils.hpp"

namespace folv::sheet {

// A space would end a PDF name, so "Cut Marks" becomes "Cut_Marks".
std::string property_name(std::string_view layer_name) {
  std::string name(layer_name);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string begin_optional_content(const std::vector<ContentLayer>& layers) {
  std::string out;
  for (const ContentLayer& layer : layers) {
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

void add_optional_content_properties(pdf::Dictionary& catalog, std::vector<pdf::ObjectId> groups) {
  if (groups.empty()) return;
  // Sorted ids make the output independent of the caller's order.
  std::sort(groups.begin(), groups.end());
  pdf::Array references = object_id_references(groups);
  pdf::Dictionary defaults{{"Name", pdf::Object::string("Marks")}, {"ON", references}, {"Order", references}};
  // `defaults` already holds its own two copies of `references`, so the last use can move it.
  catalog.set("OCProperties", pdf::Dictionary{{"OCGs", std::move(references)}, {"D", std::move(defaults)}});
}

}  // namespace folv::sheet
