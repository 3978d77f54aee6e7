#include "wizard/pages/easy_common.h"

#include "foundation/str_res.h"
#include "wizard/shell/page_base.h"

std::string LangText(const std::string& id, const char* english) {
  std::string text = StrRes::GetString(id);
  return text.empty() ? std::string(english) : text;
}

TStepButtons MakeStepButtons(TfrmPageBase* page) {
  TStepButtons b;
  b.BtnJPre = CreateControl<TTeButton>(page, page, "BtnJPre", 372, 360, 30, 26);
  b.BtnJPre->SetCaption("<<");
  b.btnPre = CreateControl<TTeButton>(page, page, "btnPre", 404, 360, 80, 26);
  b.btnPre->SetCaption("&Back");
  b.btnNext = CreateControl<TTeButton>(page, page, "btnNext", 500, 360, 80, 26);
  b.btnNext->SetCaption("&Next");
  b.btnJNext = CreateControl<TTeButton>(page, page, "btnJNext", 582, 360, 30, 26);
  b.btnJNext->SetCaption(">>");
  for (TTeButton* back : {b.btnPre, b.BtnJPre}) back->OnClick = [page] { page->Back(); };
  for (TTeButton* next : {b.btnNext, b.btnJNext}) next->OnClick = [page] { page->Next(); };
  return b;
}
