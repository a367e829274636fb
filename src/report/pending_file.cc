#include "report/system.h"

namespace report::sys {

PendingFile::~PendingFile() {
  // A file never committed is removed: why it would not close does not matter.
  if (open_) (void)file_->Close();
  // Closed first: a system may keep an open file from being removed.
  if (!committed_) file_->Remove();
}

base::Error PendingFile::Commit(std::string_view content) {
  base::Error error = file_->Write(content);
  // Closed even after a failed write, and its own failure told only when the write's is not.
  base::Error closed = file_->Close();
  open_ = false;
  if (error.ok()) error = std::move(closed);
  if (error.ok()) error = file_->Rename();
  committed_ = error.ok();
  return error;
}

}  // namespace report::sys
