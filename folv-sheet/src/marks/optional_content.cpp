/*
 * Deals with PDF optional content on both sides of the job. For output it brackets layers as
 * marked content and writes the catalog's /OCProperties. For a source document it works out which
 * groups are off in print, as ids or as names. When reading, an object that is missing or of the
 * wrong type counts as absent, so a damaged entry costs only itself.
 */
#include "folv/sheet/marks/optional_content.hpp"

#include <algorithm>
#include <map>

#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"
#include "folv/sheet/writer/writer_utils.hpp"

namespace folv::sheet {

// A space would end a PDF name, so Cut Marks becomes Cut_Marks. Other characters pass unchanged.
// The page's /Properties must use the same result as its key, or the layer's content finds no
// group.
std::string property_name(std::string_view layer_name) {
  std::string name(layer_name);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string begin_optional_content(const std::vector<ContentLayer>& layers) {
  std::string out;
  for (const ContentLayer& layer : layers) {
    // A layer without a name is written bare and belongs to no group, so a viewer cannot switch
    // it.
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

void add_optional_content_properties(pdf::Dictionary& catalog, std::vector<pdf::ObjectId> groups,
                                     const std::set<pdf::ObjectId>& hidden) {
  if (groups.empty()) return;
  // Sorting makes the output independent of the order the caller collected the groups in; ON and
  // OFF inherit it.
  std::sort(groups.begin(), groups.end());
  std::vector<pdf::ObjectId> on;
  std::vector<pdf::ObjectId> off;
  for (pdf::ObjectId id : groups) (hidden.contains(id) ? off : on).push_back(id);
  pdf::Array references = object_id_references(groups);
  pdf::Dictionary defaults{{"Name", pdf::Object::string("Marks")}, {"ON", object_id_references(on)}};
  // OFF is left out when nothing is hidden, while ON is written even when empty.
  if (!off.empty()) defaults.set("OFF", object_id_references(off));
  // Order takes a copy, so this has to come before the move into OCGs below.
  defaults.set("Order", references);
  catalog.set("OCProperties", pdf::Dictionary{{"OCGs", std::move(references)}, {"D", std::move(defaults)}});
}

namespace {

// Null stands for absent, unresolved and wrong type alike, which lets the lookups below be
// chained. The pointer is borrowed from the objects it was found in.
const pdf::Dictionary* dictionary_at(const pdf::Document& document, const pdf::Object* value) {
  if (value == nullptr) return nullptr;
  auto resolved = document.resolve(*value);
  return resolved ? resolved->object->as_dictionary() : nullptr;
}

const pdf::Array* array_at(const pdf::Document& document, const pdf::Object* value) {
  if (value == nullptr) return nullptr;
  auto resolved = document.resolve(*value);
  return resolved ? resolved->object->as_array() : nullptr;
}

// The ids of the groups a list names, each as the first id of its reference.
std::vector<pdf::ObjectId> group_ids(const pdf::Document& document, const pdf::Object* list) {
  std::vector<pdf::ObjectId> ids;
  if (const pdf::Array* array = array_at(document, list)) {
    for (const pdf::Object& item : *array) {
      // A group is known by its object id, so entries that are not references are skipped.
      if (auto id = item.as_reference()) ids.push_back(*id);
    }
  }
  return ids;
}

bool is_name(const pdf::Document& document, const pdf::Object* value, std::string_view name) {
  if (value == nullptr) return false;
  auto resolved = document.resolve(*value);
  return resolved && resolved->object->as_name() == name;
}

// A text string as UTF-8: UTF-16BE after its byte order mark, else the bytes themselves
// (PDFDocEncoding agrees with them on ASCII).
std::string text_string_utf8(std::string_view bytes) {
  if (!bytes.starts_with("\xFE\xFF")) return core::text::utf8_lossy(bytes);
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Stops before an odd last byte. The bytes FE FF 00 41 give the single unit 0041, the letter A.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
  }
  return core::utf16_to_utf8(units);
}

}  // namespace

std::vector<std::string> layers_not_printed(const pdf::Document& document) {
  const std::set<pdf::ObjectId> hidden = groups_not_printed(document);
  if (hidden.empty()) return {};
  const pdf::Dictionary* catalog = dictionary_at(document, document.trailer.get("Root"));
  const pdf::Dictionary* properties = catalog ? dictionary_at(document, catalog->get("OCProperties")) : nullptr;
  std::vector<std::string> names;
  std::set<pdf::ObjectId> named;
  for (pdf::ObjectId id : group_ids(document, properties ? properties->get("OCGs") : nullptr)) {
    // Names follow the order of /OCGs, and a group listed twice is named once. A hidden group that
    // /OCGs does not list gets no name here.
    if (!hidden.contains(id) || !named.insert(id).second) continue;
    const pdf::Object reference(id);
    const pdf::Dictionary* group = dictionary_at(document, &reference);
    const pdf::Object* name = group ? group->get("Name") : nullptr;
    const pdf::String* text = nullptr;
    if (name != nullptr) {
      if (auto resolved = document.resolve_or_null(*name)) text = resolved->object->as_string();
    }
    names.push_back(text != nullptr ? text_string_utf8(text->bytes) : "(unnamed)");
  }
  return names;
}

std::set<pdf::ObjectId> groups_not_printed(const pdf::Document& document) {
  const pdf::Dictionary* catalog = dictionary_at(document, document.trailer.get("Root"));
  const pdf::Dictionary* properties = catalog ? dictionary_at(document, catalog->get("OCProperties")) : nullptr;
  const pdf::Dictionary* defaults = properties ? dictionary_at(document, properties->get("D")) : nullptr;
  if (defaults == nullptr) return {};
  // Later steps overwrite earlier ones: base state, ON, OFF, then print events. A group in both ON
  // and OFF ends up off, but a print event whose group has PrintState ON turns it on again.
  std::map<pdf::ObjectId, bool> printed;
  // Anything but OFF, including a missing entry, starts the groups as on.
  const bool base_on = !is_name(document, defaults->get("BaseState"), "OFF");
  for (pdf::ObjectId id : group_ids(document, properties->get("OCGs"))) printed[id] = base_on;
  for (pdf::ObjectId id : group_ids(document, defaults->get("ON"))) printed[id] = true;
  for (pdf::ObjectId id : group_ids(document, defaults->get("OFF"))) printed[id] = false;
  if (const pdf::Array* events = array_at(document, defaults->get("AS"))) {
    for (const pdf::Object& item : *events) {
      const pdf::Dictionary* event = dictionary_at(document, &item);
      // Events for other uses, such as viewing, do not affect print.
      if (event == nullptr || !is_name(document, event->get("Event"), "Print")) continue;
      for (pdf::ObjectId id : group_ids(document, event->get("OCGs"))) {
        const pdf::Object reference(id);
        const pdf::Dictionary* group = dictionary_at(document, &reference);
        const pdf::Dictionary* usage = group ? dictionary_at(document, group->get("Usage")) : nullptr;
        const pdf::Dictionary* print = usage ? dictionary_at(document, usage->get("Print")) : nullptr;
        const pdf::Object* state = print ? print->get("PrintState") : nullptr;
        // A group without a PrintState of ON or OFF keeps the state it had.
        if (is_name(document, state, "ON")) printed[id] = true;
        if (is_name(document, state, "OFF")) printed[id] = false;
      }
    }
  }
  std::set<pdf::ObjectId> hidden;
  for (const auto& [id, on] : printed) {
    if (!on) hidden.insert(id);
  }
  return hidden;
}

}  // namespace folv::sheet
