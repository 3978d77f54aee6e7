#include "wizard/shell/lang_store.h"

#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/os/paths.h"

namespace {

// The program's file name with its extension ("quorvin").
std::string ProgramFileName() {
  const std::string file = StrRes::ModuleFileName();
  const auto slash = file.find_last_of('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

TfrmStrRes::TfrmStrRes(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmStrRes");
  FormCreate();
}

TfrmStrRes::~TfrmStrRes() { FormDestroy(); }

void TfrmStrRes::FormCreate() {
  const std::string temp = TTools::GetTempDir();
  // Without a private temporary folder the store would write, and later delete, a folder in
  // whatever folder the program was started from.
  if (temp.empty()) return;
  folder_ = temp + ProgramFileName() + "/";
  // A temporary folder its owner made read-only stays as it is, whoever runs the wizard: the
  // files go to a fresh folder of this copy's own instead.
  if (!platform::os::MayReplaceFile(temp + ProgramFileName())) {
    const std::string own = platform::os::MakeFreshPrivateFolder();
    if (own.empty()) {
      folder_.clear();
      return;
    }
    folder_ = own + "/";
    own_folder_ = true;
  }
  StrRes::LangDir = folder_;
  TTools::ForceDirectories(folder_);
  for (const TLangStoreItem& item : LangStoreItems()) {
    platform::os::WriteFileAtomically(folder_ + platform::os::ProgramName() + ".l" + item.Name,
                                      item.Data);
  }
}

void TfrmStrRes::FormDestroy() {
  // A folder of this copy's own is read by no other copy.
  if (folder_.empty() || (keep_ && !own_folder_)) return;
  TTools::DeleteDirectory(folder_, true);
  folder_.clear();
}
