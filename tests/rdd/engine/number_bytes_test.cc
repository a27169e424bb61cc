// A decimal number stored into a numeric field (by the direct store and by
// writeField) or turned into a numeric key keeps the digits of its decimal text,
// rounded half away from zero where the field has fewer decimals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "rdd/area_registry.h"
#include "rdd/dbf_area.h"
#include "rdd/dbfntx/ntx_format.h"
#include "rdd/dbfntx/ntx_key_value.h"
#include "rdd/table_ops.h"
#include "services/conversions.h"
#include "support/decimal_texts.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

class NumberBytes : public CollectingErrorsTest {};

TEST_F(NumberBytes, FieldsAndKeysHoldTheDecimalDigits) {
  constexpr int kWidth = 24;  // room for 15 integer digits, sign, point and 6 decimals
  ValueArray fields;
  for (int d = 0; d <= 6; ++d) fields.push_back(fieldRow(("N" + std::to_string(d)).c_str(), "N", kWidth, d));
  DBCREATE(Value::text("nums"), Value::array(fields));
  DBUSEAREA(Value::logical(false), Value(), Value::text("nums"), Value(), Value::logical(false), Value::logical(false));
  DbfArea* table = currentArea()->asDbfTable();
  ASSERT_NE(table, nullptr);

  std::mt19937_64 rng(4399);
  const int rounds = std::getenv("TALVOR_SANITIZED") ? 3000 : 30000;
  int wrong = 0;
  std::string firstWrong;
  const auto expectBytes = [&](const std::string& got, const std::string& expected, const std::string& what) {
    if (got != expected && wrong++ == 0) firstWrong = what + " gives \"" + got + "\", not \"" + expected + "\"";
  };
  for (int i = 0; i < rounds; ++i) {
    const DecimalNumber ref = randomDecimal(rng, 15, 6);
    DecimalNumber magnitude = ref;
    magnitude.negative = false;
    const std::string source = (ref.negative ? "-" : "") + magnitude.text(ref.decimals) + (ref.decimals ? "" : ".");
    const Number n = parseVal(source);
    const bool direct = i % 2 == 0;
    DBAPPEND();
    for (int d = 0; d <= 6; ++d) {
      const std::string expected = ref.text(d, kWidth);
      if (direct) ASSERT_TRUE(table->storeNumber(d + 1, n));
      else table->writeField(d + 1, Value::number(n));
      // Trailing zeros are asked for only within the 15 significant positions
      // that a double holds.
      if (d > ref.decimals && ref.significant() + d - ref.decimals > 15) continue;
      const uint8_t* bytes = table->fieldBytes(d + 1);
      expectBytes(std::string(reinterpret_cast<const char*>(bytes), kWidth), expected,
                  std::string(direct ? "storeNumber" : "writeField") + " of " + source + " at " + std::to_string(d));
      expectBytes(ntx::numericKey(n, kWidth, d), ntx::numericKeyFromText(expected),
                  "the key of " + source + " at " + std::to_string(d));
    }
  }
  EXPECT_EQ(wrong, 0) << firstWrong;
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace talvor
