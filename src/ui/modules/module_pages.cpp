#include "ui/modules/module_pages.h"

#include "ui_module_empty_page.h"

namespace tarn::ui {

// The other pages are made beside the code that builds on their forms.
TARN_MODULE_PAGE_IMPL(TModuleEmptyPage)

}  // namespace tarn::ui
