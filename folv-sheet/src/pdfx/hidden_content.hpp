// Content that a file's optional content does not print, taken out of a content stream,
// for output that has no optional content to keep it hidden (PDF/X-1a).
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/sheet/pages/shared_resources.hpp"

namespace folv::sheet {

// `content` without its marked-content sections /OC /name BDC … EMC whose group or
// membership dictionary (by its visibility expression /VE, else its /OCGs and /P) is not
// printed, nor the Do of an XObject
// whose /OC is not; `hidden` are the groups not printed, `resources` (none: no names
// resolve) the content's resources in `document`. Fails on broken syntax.
std::expected<std::string, core::CoreError> without_hidden_content(const pdf::Document& document,
                                                                   std::string_view content,
                                                                   const pdf::Dictionary* resources,
                                                                   const std::set<pdf::ObjectId>& hidden);

// without_hidden_content's output, which counts against the document's decode budget for
// as long as it lives.
std::expected<std::shared_ptr<const std::string>, core::CoreError> printed_content(
    const pdf::Document& document, std::string_view content, const pdf::Dictionary* resources,
    const std::set<pdf::ObjectId>& hidden);

// Replaces each form and tiling pattern among `objects` whose content holds what is not
// printed by a copy without it (decoded, without filters), each made once in `copies`;
// the objects are all a page reaches, so forms nested at any depth are met one by one.
std::expected<void, core::CoreError> leave_out_hidden_forms(const pdf::Document& document, SharedObjects& objects,
                                                            const std::set<pdf::ObjectId>& hidden,
                                                            ManagedCopies& copies);

// Replaces each membership dictionary among `objects` whose visibility expression refers
// back to itself by a copy without the expression: such an expression has no effect (its
// groups and policy decide), as without_hidden_content reads it, so that a viewer of the
// layers the output keeps prints what an output that leaves hidden content out prints.
void without_cyclic_expressions(const pdf::Document& document, SharedObjects& objects);

}  // namespace folv::sheet
