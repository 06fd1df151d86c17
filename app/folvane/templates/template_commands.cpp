/*
 * Lists templates, turns a job into a template and lays a template over a job. Listing and
 * applying read the template registry, while saving writes through the template store. Commands
 * name templates by ULID and the templates themselves carry UUIDs, so ids are converted on the way
 * in and out. Each failure returns early with a text for the caller.
 */
#include "folvane/templates/template_commands.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folv/templates/apply.hpp"
#include "folv/templates/registry.hpp"
#include "folvane/files/config_dir.hpp"
#include "folvane/files/local_data_dir.hpp"
#include "folvane/logging/log_targets.hpp"

namespace folvane {

namespace core = folv::core;
namespace tpl = folv::templates;

tpl::UserFolders template_user_folders() { return {config_dir(), local_data_dir()}; }

CommandResult template_list(const tpl::UserFolders& folders) {
  auto registry = tpl::load_template_registry(folders);
  if (!registry) return std::unexpected(std::move(registry.error()));
  std::vector<tpl::TemplateInfo> infos;
  for (const tpl::TemplateMeta* meta : registry->list()) infos.push_back(tpl::template_info(*meta));
  return reply_value(infos);
}

CommandResult template_save(AppState& state, const tpl::UserFolders& folders, const core::Ulid& id,
                            const tpl::TemplateInfo& meta) {
  const auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  // Only name, category and tags are taken from the caller. The id is new on each call, so saving
  // twice under one name still makes two ids.
  tpl::TemplateMeta new_meta{.id = core::Uuid::v4(),
                             .schema_version = tpl::template_schema_version,
                             .name = meta.name,
                             .category = meta.category,
                             .tags = meta.tags,
                             .description = std::nullopt,
                             .icon = std::nullopt,
                             .quick_layout = false,
                             .builtin = false};
  // new_meta is moved from here, so the lines below read the id and name from saved.
  const tpl::Template saved = tpl::template_from_job(std::move(new_meta), *job);
  auto store = tpl::open_template_store(folders);
  if (!store) return std::unexpected("Cannot open template store: " + store.error().message());
  if (auto written = store->save(saved, std::nullopt); !written)
    return std::unexpected("Cannot save template: " + written.error().message());
  const core::Ulid template_id = tpl::ulid_of(saved.meta.id);
  core::logger(kCommandsLogTarget)->info("template_save template={} name={}", template_id.to_string(), saved.meta.name);
  return reply_value(template_id);
}

CommandResult template_apply(AppState& state, const tpl::UserFolders& folders, const core::Ulid& id,
                             const core::Ulid& template_id) {
  auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  auto registry = tpl::load_template_registry(folders);
  if (!registry) return std::unexpected(std::move(registry.error()));
  // Null when no template has this id. The registry stays in scope until the template has been
  // applied.
  const tpl::Template* found = registry->get(tpl::uuid_of(template_id));
  if (!found) return std::unexpected(fmt::format("Template not found: {}", template_id.to_string()));
  tpl::apply_template_to_job(*found, *job);
  // Runs after the template is applied and before the put, so the stored job and the reply both
  // hold the settled result.
  folv::plan::settle_picked_turn(*job);
  // Reached only when job and template were both found; an earlier error leaves without a put.
  state.jobs().put(*job);
  core::logger(kCommandsLogTarget)->info("template_apply job={} template={}", id.to_string(), template_id.to_string());
  return reply_value(*job);
}

}  // namespace folvane
