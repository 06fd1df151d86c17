/*
 * Finds the parts of a zipped office package by following its relationship entries.
 * read_relationships() maps the ids declared for one entry to targets already resolved to entry
 * names, and office_document() applies it to the package root to find the main part. WorkbookParts
 * goes from a sheet's name to its id to its relationship. Parts are recognised by the ending of
 * their type, so the namespace in front of it does not matter.
 */
#include "opc_package.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "workbook.hpp"
#include "xml_stream.hpp"

namespace folv::vdp {
namespace {

// The folder part of an entry name, with its slash ("xl/" for "xl/workbook.xml").
std::string folder_of(std::string_view entry) {
  const auto slash = entry.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(entry.substr(0, slash + 1));
}

// A relationship target as an entry name: absolute from the archive root, else relative
// to the folder of the part that names it, with "../" steps taken.
std::string resolve_target(std::string_view base_folder, std::string_view target) {
  std::string path =
      target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_folder) + std::string(target);
  // From "xl/worksheets/", the target "../media/a.png" comes out as "xl/media/a.png": the ".."
  // removes "worksheets". Empty and "." steps vanish, and a ".." at the root is ignored.
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

}  // namespace

std::expected<std::map<std::string, Relationship>, VdpError> read_relationships(const ZipArchive& zip,
                                                                                std::string_view entry) {
  const std::string folder = folder_of(entry);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty entry, which stands for
  // the package, gives "_rels/.rels". If the archive has no such entry, the map is empty and there
  // is no error.
  const std::string rels = folder + "_rels/" + std::string(entry.substr(folder.size())) + ".rels";
  std::map<std::string, Relationship> out;
  if (!zip.contains(rels)) return out;
  struct Handler : XmlHandler {
    std::string folder;
    std::map<std::string, Relationship>* out;
    void start(std::string_view name, const char** a) override {
      if (xml_local_name(name) != "Relationship") return;
      const char* id = xml_attribute(a, "Id");
      const char* target = xml_attribute(a, "Target");
      const char* type = xml_attribute(a, "Type");
      const char* mode = xml_attribute(a, "TargetMode");
      // An external target lies outside the archive and is no entry name, so it is left out, and
      // its id is later not found.
      if (!id || !target || (mode && std::string_view(mode) == "External")) return;
      (*out)[id] = {resolve_target(folder, target), type ? type : ""};
    }
    void end(std::string_view) override {}
  } handler;
  handler.folder = folder;
  handler.out = &out;
  auto parsed = parse_xml_entry(zip, rels, handler);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return out;
}

std::expected<std::string, VdpError> office_document(const ZipArchive& zip, std::string_view fallback) {
  auto package = read_relationships(zip, "");
  if (!package) return std::unexpected(std::move(package.error()));
  for (const auto& [id, rel] : *package) {
    if (rel.type.ends_with("/officeDocument")) return rel.target;
  }
  return std::string(fallback);
}

// A null pointer means that the sheet exists but is no worksheet; an unknown name, or an id
// without a relationship, is an error. The pointer leads into `relationships` and must not outlive
// it.
std::expected<const Relationship*, VdpError> WorkbookParts::worksheet(std::string_view name) const {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::unexpected(no_sheet_named(name, names));
  // `sheet_ids` runs parallel to `names`: the position of the name selects the id.
  const auto rel = relationships.find(sheet_ids[static_cast<std::size_t>(it - names.begin())]);
  if (rel == relationships.end()) return std::unexpected(VdpError::excel(fmt::format("sheet {} has no part", name)));
  if (!rel->second.type.ends_with("/worksheet")) return nullptr;
  return &rel->second;
}

std::vector<std::string> WorkbookParts::shared_string_parts() const {
  std::vector<std::string> out;
  for (const auto& [id, rel] : relationships) {
    if (rel.type.ends_with("/sharedStrings")) out.push_back(rel.target);
  }
  return out;
}

}  // namespace folv::vdp
