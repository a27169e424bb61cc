/*
 * Checks the lookup functions UOMFACTOR, CHKTYPE and GETREGION against small reference tables,
 * called both directly and from expressions. The fixture builds itype and craneloc in SetUp, each
 * indexed on its first field. uom is built per test through units(), so it can hold a PK row or
 * not. Errors go to the base fixture's collected list, and the tests check both the results and
 * which work area is selected afterwards.
 */
#include "app/lookups.h"

#include <gtest/gtest.h>

#include "app/program_functions.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/expr/expression.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

// itype (CODE, LENGTH), uom (UNIT, FACTOR) and craneloc (LOC, REGION), each open
// under its upper-case alias with an index on the code.
class Lookups : public CollectingErrorsTest {
 protected:
  void SetUp() override {
    CollectingErrorsTest::SetUp();
    table("itype", {fieldRow("CODE", "C", 4), fieldRow("LENGTH", "N", 6)}, {{"BEAM", 6000}, {"ROD", 3000}});
    table("craneloc", {fieldRow("LOC", "C", 4), fieldRow("REGION", "C", 2)}, {{"DOCK", 40}, {"YARD", 15}}, false);
  }
  // Selecting area "0" takes an unused area, so each new table stays open beside the earlier ones;
  // when numericSecond is false the second field gets the value's integer as text, e.g. 40 becomes
  // "40".
  void table(const char* name, ValueArray fields, const std::vector<std::pair<const char*, double>>& rows,
             bool numericSecond = true) {
    DBCREATE(Value::text(name), Value::array(fields));
    DBSELECTAREA(Value::text("0"));
    DBUSEAREA(Value::logical(false), Value(), Value::text(name));
    for (const auto& [code, value] : rows) {
      DBAPPEND();
      FIELDPUT(Value::integer(1), Value::text(code));
      FIELDPUT(Value::integer(2), numericSecond ? Value::real(value, 5, 3) : Value::text(std::to_string(int(value))));
    }
    DBCREATEINDEX(Value::text(name), FIELDNAME(Value::integer(1)));
  }
  void units(bool withPack) {
    std::vector<std::pair<const char*, double>> rows{{"BOX", 12}, {"M", 1}};
    if (withPack) rows.push_back({"PK", 6});
    table("uom", {fieldRow("UNIT", "C", 3), fieldRow("FACTOR", "N", 9, 3)}, rows);
  }
};

TEST_F(Lookups, AnswerFromTheirReferenceTables) {
  for (const bool withPack : {true, false}) {
    units(withPack);
    // PK yields the given quantity when its row exists and 1 when it does not, and a trailing
    // blank in the unit still matches; unknown, blank and empty units give 1.
    struct Case {
      const char* unit;
      double quantity, factor;
    } cases[] = {{"BOX", 5, 12}, {"PK", 5, withPack ? 5.0 : 1.0}, {"PK ", 7, withPack ? 7.0 : 1.0},
                 {"KG", 5, 1},   {"  ", 5, 1},                {"", 5, 1}};
    for (const auto& c : cases)
      EXPECT_EQ(UOMFACTOR(Value::text(c.unit), Value::integer(int64_t(c.quantity))).asDouble(), c.factor)
          << c.unit << " pack row " << withPack;
    EXPECT_EQ(ALIAS().asText(), "UOM");
    DBCLOSEAREA();
  }
  // A blank code gives logical true, a found code its LENGTH, and an unknown one logical false.
  EXPECT_TRUE(CHKTYPE(Value::text("  ")).asLogical());
  EXPECT_EQ(CHKTYPE(Value::text("BEAM")).asDouble(), 6000);
  EXPECT_EQ(ALIAS().asText(), "ITYPE");
  const Value none = CHKTYPE(Value::text("TUBE"));
  ASSERT_TRUE(none.isLogical());
  EXPECT_FALSE(none.asLogical());

  // GETREGION is called from area 30 and must leave it selected; a code missing from craneloc
  // gives a single blank.
  DBSELECTAREA(Value::integer(30));
  EXPECT_EQ(GETREGION(Value::text("YARD")).asText(), "15");
  EXPECT_EQ(GETREGION(Value::text("PIER")).asText(), " ");
  EXPECT_EQ(currentAreaNumber(), 30);
  EXPECT_TRUE(errors.empty());
}

// uom is never opened here, so UOMFACTOR raises exactly one NoAlias error, still returns 1 and
// leaves ITYPE selected.
TEST_F(Lookups, AMissingAliasRaisesItsErrorAndGivesTheNotFoundResult) {
  DBSELECTAREA(Value::text("itype"));
  EXPECT_EQ(UOMFACTOR(Value::text("BOX"), Value::integer(3)).asDouble(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, gen::NoAlias);
  EXPECT_EQ(ALIAS().asText(), "ITYPE");
}

TEST_F(Lookups, AreCallableFromExpressions) {
  registerProgramFunctions();
  EXPECT_EQ(evalText("CHKTYPE('ROD') + 1").asDouble(), 3001);
  EXPECT_EQ(evalText("GETREGION('DOCK')").asText(), "40");
  EXPECT_TRUE(evalText("UPDALARM()").isNil());
}

}  // namespace
}  // namespace talvor
