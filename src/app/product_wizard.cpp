#include "app/product_wizard.h"

#include "core/status.h"

Status ProductWizard(StrDesc prefix) {
  (void)prefix;
  ErrDetail(kStData, Lit("the product wizard is not available yet"), false);
  return kStData;
}
