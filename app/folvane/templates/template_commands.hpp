// The template commands: listing the built-in and user templates, saving a job's layout
// as a user template, and laying a template over a job. All run on the dispatcher's
// thread; the registry is built afresh for every listing and every apply.
#pragma once

#include "folv/core/id.hpp"
#include "folv/templates/store.hpp"
#include "folv/templates/template_info.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"

namespace folvane {

// The user's folders the template store is found from.
folv::templates::UserFolders template_user_folders();

// The JSON array of every template's summary: built-ins first, then by name.
CommandResult template_list(const folv::templates::UserFolders& folders);

// Saves the job's layout as a new template named by `meta` (its id, built-in flag and
// thumbnail are ignored); replies with the new id as ULID text.
CommandResult template_save(AppState& state, const folv::templates::UserFolders& folders, const folv::core::Ulid& id,
                            const folv::templates::TemplateInfo& meta);

// Replaces the job's layout with the template's and replies with the changed job.
CommandResult template_apply(AppState& state, const folv::templates::UserFolders& folders, const folv::core::Ulid& id,
                             const folv::core::Ulid& tpl);

}  // namespace folvane
