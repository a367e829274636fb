#include "report/system.h"

namespace report::sys {

PendingFile::~PendingFile() {
  std::string ignored;
  if (open_) file_->Close(ignored);
  // Closed first: a system may keep an open file from being removed.
  if (!committed_) file_->Remove();
}

bool PendingFile::Commit(std::string_view content, std::string& error) {
  bool written = file_->Write(content, error);
  std::string close_error;
  bool closed = file_->Close(close_error);
  open_ = false;
  if (written && !closed) {
    error = close_error;
    written = false;
  }
  if (written && !file_->Rename(error)) written = false;
  committed_ = written;
  return written;
}

}  // namespace report::sys
