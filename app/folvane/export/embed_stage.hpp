// Every source page a plan places, as a form object, converted to the output
// condition when the job asks for it; converted pages are kept across exports in
// the process-wide ConvertedPageCache.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "folv/core/error.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folvane/export/embed_options.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/progress.hpp"

namespace folvane {

// Receives a form that PageForms::check made.
using FormKeeper = std::function<void(folv::sheet::EmbeddedKey key, folv::sheet::XObjectBlob blob)>;

// The form objects of the input pages an export places, made when they are needed and
// not held by the stage: a check makes each once, and every page failure is known before
// the export ends; the writer asks for each as it writes the first sheet that shows it.
// The source documents are read on demand and what they read is dropped as it passes
// a budget (kSourceReadBudget at most), so that an export holds no more of its inputs
// than a few pages' worth, whatever their size.
class PageForms final : public folv::sheet::FormProvider {
 public:
  // All three must outlive the object.
  PageForms(const folv::core::Job& job, const std::filesystem::path& icc_dir, const EmbedOptions& options);
  ~PageForms() override;

  // Makes (and converts) the form of each distinct input page of `plan` once, in the
  // order an export writes them (the cover sheet, then the sheets in order, front then back
  // cells), handing each to `keep`. Page failures are collected and reported together,
  // each named by its first use in that order.
  std::expected<void, PipelineError> check(const folv::plan::Plan& plan, const ProgressSink& sink,
                                           const FormKeeper& keep);

  // Runs the check on a thread of its own, `plan` and `sink` outliving it: the forms it
  // makes are handed to `form` as the writer asks for them, the check running ahead of
  // the writer by at most 16 MiB of forms, so that a writer asking in that order gets
  // each page made once while the check goes on.
  void start_check(const folv::plan::Plan& plan, const ProgressSink& sink);
  // Waits for the check started; its outcome. The forms it still makes are dropped.
  std::expected<void, PipelineError> finish_check();

  // The form of a page: the one the running check hands on (an error once a page has
  // failed its check), else made again (a converted page from the cache when it is still
  // there). While the check runs, a form it has passed is made once it has ended.
  std::expected<folv::sheet::XObjectBlob, folv::core::CoreError> form(const folv::sheet::EmbeddedKey& key) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace folvane
