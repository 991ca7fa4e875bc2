#include "app/order_print.h"

#include "core/status.h"

Status OrderPrint(uint16_t n) {
  (void)n;
  ErrDetail(kStData, Lit("printing a ticket is not available yet; the order stays open"), false);
  return kStData;
}
