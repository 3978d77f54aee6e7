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
  // A temporary folder its owner made read-only stays as it is, whoever runs the wizard: the
  // files go to a fresh folder in $TMPDIR instead.
  const std::string name = ProgramFileName() + "-";
  const std::string own = platform::os::MayReplaceFile(temp + name)
                              ? platform::os::MakeUniqueFolder(temp, name)
                              : platform::os::MakeFreshPrivateFolder();
  if (own.empty()) return;
  folder_ = own + "/";
  StrRes::LangDir = folder_;
  for (const TLangStoreItem& item : LangStoreItems()) {
    platform::os::WriteFileAtomically(folder_ + platform::os::ProgramName() + ".l" + item.Name,
                                      item.Data);
  }
}

void TfrmStrRes::FormDestroy() {
  if (folder_.empty()) return;
  TTools::DeleteDirectory(folder_, true);
  folder_.clear();
}
