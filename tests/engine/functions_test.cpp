/*
 * Tests the spreadsheet's built-in functions through the formula evaluator, from the lookup table
 * that names them to the recalculation that keeps their cells current. Formula tests build on a
 * fixture that adds two sheets, "Data" and "Other", to a fresh book. They fill cells with typed
 * text, evaluate a formula string in a detached cell placed by default at row 50, column 50, and
 * compare the value, error code and resulting cell type. Expected answers come from hand-worked
 * numbers, the C math library, a date formula kept here, or a small statistics class that works on
 * plain vectors. The last tests store formulas in real cells, because recalculation acts on the
 * book and not on a detached cell.
 */
#include "engine/function_table.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"

namespace {

// The literal is the double nearest to pi, so =pi() can be compared with it and =radians(90) with
// half of it.
constexpr double PI = 3.141592653589793;

// Days since 1 January of year 0 by the closed-form civil-date count.
double day_number(int y, int m, int d) {
    // January and February are counted as the last months of the previous year, which puts the
    // leap day at the very end of a year and out of the month arithmetic.
    y -= m <= 2;
    // Integer division truncates towards zero, so 399 is subtracted first to round a negative year
    // down. For 1 January of year 0, y is -1 and era becomes -1; plain -1 / 400 would give 0 and a
    // negative year within the era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Months from March on repeat a pattern of 153 days in five months, which this integer formula
    // reproduces: March gives 0, April 31, and January (1 + 9 = 10) gives 1532 / 5 = 306 days
    // before it.
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Traced for 1 January of year 0: yoe is 399, so doe = 145635 + 99 - 3 + 306 = 146037, and the
    // return line gives -146097 + 146037 + 60 = 0.
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<double>(era * 146097 + doe + 60); // 1 March of year 0 is day 60
}

// What one evaluation left behind: error is -1 after a success, and type is the cell's type
// afterwards, which shows whether the formula became live.
struct Outcome {
    bool ok;
    double value;
    int error;
    int type;
};

// Evaluates text as the formula of a detached cell standing at (row, col) of sheet.
Outcome eval(Sheet *sheet, const std::string &text, int row = 50, int col = 50) {
    // The cell is a local that is not stored in the sheet, so evaluating there leaves the sheet's
    // cells as they are and the same position can serve any number of formulas.
    Cell cell{};
    // The cell starts as an ordinary formula, so finding CELL_TYPE_FORMULA_LIVE afterwards means
    // that the evaluation changed it.
    cell.type = CELL_TYPE_FORMULA;
    const FormulaResult r = formula_evaluate(sheet, row, col, text.c_str(), &cell);
    const bool ok = (r.flags & FORMULA_FLAG_FAILED) == 0;
    // The -1 keeps a success from matching an expected error code, so a test may compare the code
    // alone without looking at ok first.
    return Outcome{ok, cell.value, ok ? -1 : r.error, cell.type};
}

// Supplies the two sheets and the checking helpers. Formulas are evaluated on data; other is
// reached by writing 'Other' before a reference.
class FunctionsTest : public BookFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up returns here, before sheets are added to a book that
        // may not exist.
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        data = add_sheet("Data");
        other = add_sheet("Other");
    }

    static void fill_column(Sheet *sheet, int col, const std::vector<std::string> &texts) {
        // Element i lands in row i + 1, since rows count from 1. Rows beyond the list keep what
        // they held, so a second, shorter fill would leave older cells below it.
        for (size_t i = 0; i < texts.size(); i++) {
            set(sheet, static_cast<int>(i) + 1, col, texts[i].c_str());
        }
    }

    // The default position matters for relative references: from row 50, r[-49] is row 1 and
    // r[-50] is row 0, which lies outside the sheet.
    Outcome run(const std::string &text, int row = 50, int col = 50) {
        return eval(data, text, row, col);
    }

    void expect_value(const std::string &text, double expected) {
        const Outcome o = run(text);
        // A fatal assertion in a helper returns from that helper alone, so the calling test goes
        // on with its next formula.
        ASSERT_TRUE(o.ok) << text << ": error " << o.error;
        // Allows a difference of four units in the last place and treats 0 and -0 as equal; a test
        // that cares about the sign has to check it separately.
        EXPECT_DOUBLE_EQ(o.value, expected) << text;
    }

    // One row of a table for expect_cases, with a single field serving both for the expected
    // number and for the expected failure.
    struct ValueCase {
        const char *text;
        double value; // NAN: the function fails (error 5)
    };

    // Each value to 1e-12 relative (never a negative zero), or the failure.
    template <size_t N> void expect_cases(const ValueCase (&cases)[N]) {
        for (const ValueCase &c : cases) {
            const Outcome o = run(c.text);
            // NAN has to be recognised with isnan, because it compares unequal to itself. A row so
            // marked asks for the function's own failure code; an error from the final number
            // check would not pass.
            if (std::isnan(c.value)) {
                EXPECT_EQ(o.error, FORMULA_ERR_FUNCTION) << c.text << " gave " << o.value;
                continue;
            }
            // Returns from the whole helper, so after one unexpected failure the later rows of the
            // table are not evaluated.
            ASSERT_TRUE(o.ok) << c.text << ": error " << o.error;
            // The tolerance is 1e-12 absolute up to a magnitude of 1 and relative above it: an
            // expected 49 allows 4.9e-11, while an expected 0 still allows 1e-12 where a purely
            // relative bound would allow nothing.
            EXPECT_NEAR(o.value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
            // The comparison above accepts -0 for 0, so the sign bit is examined as well. Cases
            // such as =round(-0.4,0) depend on this.
            EXPECT_FALSE(std::signbit(o.value) && o.value == 0) << c.text << " is a negative zero";
        }
    }

    void expect_error(const std::string &text, int code) {
        const Outcome o = run(text);
        // Checks the flag as well as the code, and prints the value that came out if the formula
        // succeeded against expectation.
        EXPECT_FALSE(o.ok) << text << " gave " << o.value;
        EXPECT_EQ(o.error, code) << text;
    }

    Sheet *data = nullptr;
    Sheet *other = nullptr;
};

TEST(FunctionTable, FindsOnlyWholeLowerCaseNames) {
    size_t count = 0;
    const FunctionEntry *table = function_table(&count);
    ASSERT_GT(count, 0u);
    // Pointers are compared, so the lookup must return the table's own entry and not a copy. With
    // the names in ascending order, abs stands first and year last; a new function sorting outside
    // these two changes this check.
    EXPECT_EQ(function_find("abs"), &table[0]);
    EXPECT_EQ(function_find("year"), &table[count - 1]);
    ASSERT_NE(function_find("log10"), nullptr);
    EXPECT_NE(function_find("log10"), function_find("log"));
    // These are near misses: the empty string, prefixes and extensions of real names, capitals, a
    // trailing space, and strings that sort before the first entry or after the last one.
    for (const char *name : {"", "a", "abss", "zzz", "SUM", "Sum", "su", "sum ", "countifs", "log1",
                             "log100", "\xff"}) {
        EXPECT_EQ(function_find(name), nullptr) << name;
    }
    EXPECT_EQ(function_find(nullptr), nullptr);
}

// A function makes its formula live exactly when it reads cells (every shape with a range
// or a "#" target) or the clock or random numbers: a wrong mark either leaves a formula
// stale after its cells change or recalculates one that never needs it.
TEST(FunctionTable, LiveExactlyWhenReadingCellsOrState) {
    size_t count = 0;
    const FunctionEntry *table = function_table(&count);
    for (size_t i = 0; i < count; i++) {
        const FunctionEntry &f = table[i];
        // The four shapes made of plain numbers cannot reach a cell, so among them the three names
        // tested next are the ones that may be live.
        const bool numbers_only = f.shape == SHAPE_NONE || f.shape == SHAPE_N ||
                                  f.shape == SHAPE_NN || f.shape == SHAPE_NNN;
        const bool state = std::strcmp(f.name, "now") == 0 || std::strcmp(f.name, "today") == 0 ||
                           std::strcmp(f.name, "rand") == 0;
        // Comparing two truth values tests both directions at once: a missing mark and a
        // superfluous mark both fail.
        EXPECT_EQ(f.recalc == RECALC_LIVE, !numbers_only || state) << f.name;
        EXPECT_NE(f.handler, nullptr) << f.name;
    }
}

// One function of each shape, called as the shape is written, with the value its handler
// computes: a handler pointed at the wrong row, or a row given the wrong shape, fails here.
TEST_F(FunctionsTest, OneFunctionOfEachShape) {
    // With columns 1, 2, 4 and 3, 5, 9 the expected values below can be followed by hand: the sum
    // is 7 + 17 = 24, the sum of products is 3 + 10 + 36 = 49, and the sumif adds 5 + 9 = 14 for
    // the two rows whose first column is at least 2.
    fill_column(data, 1, {"1", "2", "4"});
    fill_column(data, 2, {"3", "5", "9"});
    set(data, 1, 3, "abc");
    set(data, 1, 4, "7");
    const struct {
        FunctionShape shape;
        const char *text;
        double value;
    } cases[] = {
        {SHAPE_NONE, "=pi()", PI},
        {SHAPE_N, "=sqrt(16)", 4},
        {SHAPE_NN, "=power(2,10)", 1024},
        {SHAPE_NNN, "=if(0,1,2)", 2},
        {SHAPE_R, "=sum(r1c1:r3c2)", 24},
        {SHAPE_RN, "=large(r1c1:r3c1,1)", 4},
        {SHAPE_NRN, "=vlookup(2,r1c1:r3c2,1)", 5},
        {SHAPE_CNN, "=offset(#r1c1,2,1)", 9},
        {SHAPE_RSN, "=countif(r1c1:r3c2,\">\",3)", 3},
        {SHAPE_RSNC, "=sumif(r1c1:r3c1,\">=\",2,#r1c2)", 14},
        {SHAPE_CRN, "=strvlookup(#r1c3,r1c3:r1c4,1)", 7},
        {SHAPE_RR, "=sumproduct(r1c1:r3c1,r1c2:r3c2)", 49},
        {SHAPE_RNN, "=index(r1c1:r3c2,3,2)", 9},
        {SHAPE_NR, "=npv(0,r1c1:r3c1)", 7},
    };
    // Sized one past the last shape so that a shape's numeric value can index it directly.
    std::vector<bool> seen(FUNCTION_SHAPE_LAST + 1, false);
    for (const auto &c : cases) {
        const std::string text = c.text;
        // Cuts the name out between the equals sign and the bracket: in "=sqrt(16)" the bracket is
        // at index 5, so four characters are taken from index 1.
        const FunctionEntry *f = function_find(text.substr(1, text.find('(') - 1).c_str());
        ASSERT_NE(f, nullptr) << text;
        EXPECT_EQ(f->shape, c.shape) << text;
        seen[c.shape] = true;
        const Outcome o = run(text);
        ASSERT_TRUE(o.ok) << text << ": error " << o.error;
        EXPECT_DOUBLE_EQ(o.value, c.value) << text;
    }
    // Catches a shape added to the enumeration without a row above, which the loop over the rows
    // would not notice.
    for (int shape = FUNCTION_SHAPE_FIRST; shape <= FUNCTION_SHAPE_LAST; shape++) {
        EXPECT_TRUE(seen[static_cast<size_t>(shape)]) << "no case of shape " << shape;
    }
}

// Every entry is callable with the arguments of its own shape, and only with those; a
// call that succeeds makes the formula live exactly when the entry is marked.
TEST_F(FunctionsTest, EveryEntryTakesExactlyItsShape) {
    // The two columns mix signs and repeat a value, giving functions that need a sign change or a
    // duplicate something to work on.
    fill_column(data, 1, {"1", "2", "2"});
    fill_column(data, 2, {"-3", "4", "9"});
    // Indexed by the numeric value of the shape, so the order here must follow the enumeration. A
    // new shape needs its argument list at the matching place, or the later shapes are called with
    // the wrong arguments.
    const char *const args[] = {
        "",
        "()",
        "(1)",
        "(1,1)",
        "(1,1,1)",
        "(r1c1:r3c2)",
        "(r1c1:r3c2,1)",
        "(1,r1c1:r3c2,1)",
        "(#r1c1,1,1)",
        "(r1c1:r3c2,\">\",0)",
        "(r1c1:r3c2,\">\",0,#r1c1)",
        "(#r1c1,r1c1:r3c2,1)",
        "(r1c1:r3c2,r1c1:r3c2)",
        "(r1c1:r3c2,1,1)",
        "(1,r1c1:r3c2)",
    };
    size_t count = 0;
    const FunctionEntry *table = function_table(&count);
    // Pins the size of the table: adding or removing a function means changing this number on
    // purpose.
    ASSERT_EQ(count, 95u);
    for (size_t i = 0; i < count; i++) {
        const FunctionEntry &f = table[i];
        ASSERT_TRUE(f.shape >= FUNCTION_SHAPE_FIRST && f.shape <= FUNCTION_SHAPE_LAST) << f.name;
        // Looking up an entry's own name must lead back to that same entry, which proves that no
        // name in the table is out of reach.
        EXPECT_EQ(function_find(f.name), &f);
        if (i > 0) {
            // The comparison is strict, so besides the ascending order it rules out two entries
            // with the same name.
            EXPECT_LT(std::strcmp(table[i - 1].name, f.name), 0) << f.name;
        }
        // An empty argument description is accepted for a function without arguments and for no
        // other shape.
        EXPECT_TRUE(*f.arguments != '\0' || f.shape == SHAPE_NONE) << f.name;
        EXPECT_NE(*f.result, '\0') << f.name;
        for (int shape = FUNCTION_SHAPE_FIRST; shape <= FUNCTION_SHAPE_LAST; shape++) {
            const std::string text = std::string("=") + f.name + args[shape];
            const Outcome o = run(text);
            if (shape != f.shape) {
                // A call written in another shape must be refused for its arguments; a success
                // would show here as -1.
                EXPECT_EQ(o.error, FORMULA_ERR_ARGUMENTS) << text;
            } else if (o.ok) {
                EXPECT_EQ(o.type,
                          f.recalc == RECALC_LIVE ? CELL_TYPE_FORMULA_LIVE : CELL_TYPE_FORMULA)
                    << text;
            } else {
                // Even with the right shape these arguments may be unsuitable for a function, but
                // then it has to report the failure itself and not leave a not-a-number or
                // infinite result to the final check.
                EXPECT_EQ(o.error, FORMULA_ERR_FUNCTION) << text;
            }
        }
    }
}

// Values and failures that need the program's own cells: text, empty and failed cells,
// other sheets, relative and reversed corners, and the failure conditions of each function.
TEST_F(FunctionsTest, RangeFunctionsOverTextEmptyAndFailedCells) {
    // Column 1: 1, 2, 2, text, nothing, a failed formula, 3. Column 2: 10, 20, 30, 40.
    fill_column(data, 1, {"1", "2", "2", "abc"});
    set(data, 6, 1, "=1/0");
    set(data, 7, 1, "3");
    // Stops at row 4 while column 1 goes on to row 7, so some ranges below pair or look up cells
    // where the second column is empty.
    fill_column(data, 2, {"10", "20", "30", "40"});
    // Gives =sumproduct over both sheets its second factor: 1 * 5 + 2 * 6 = 17.
    fill_column(other, 1, {"5", "6"});
    // The numbers of column 1 are 1, 2, 2 and 3: their mean is 2 and the squared deviations add up
    // to 2, so stdev is the root of 2 / 3 and varp is 2 / 4. The covariance uses the pairs (1,10),
    // (2,20), (2,30), whose products of deviations add up to 10, divided by 3. An exact match
    // returns the first of equal values (2), an ascending match the last one not above the key
    // (3). Ranges multiplied together must agree in rows and columns, not just in cell count.
    const ValueCase cases[] = {
        {"=stdev(r1c1:r7c1)", std::sqrt(2.0 / 3.0)},
        {"=varp(r7c1:r1c1)", 0.5},
        {"=product(r1c1:r7c1)", 12},
        {"=sumsq(r1c1:r7c1)", 18},
        {"=mode(r1c1:r7c1)", 2},
        {"=geomean(r1c1:r7c1)", std::pow(12.0, 0.25)},
        {"=averageif(r1c1:r7c1,\">\",1)", 7.0 / 3},
        {"=averageif(r1c1:r7c1,\"=>\",1)", NAN},
        {"=averageif(r4c1:r6c1,\"<>\",1)", NAN},
        {"=stdev(r3c1:r6c1)", NAN},
        {"=stdevp(r4c1:r6c1)", NAN},
        {"=var(r1c1:r1c1)", NAN},
        {"=mode(r4c1:r7c1)", NAN},
        {"=geomean(r4c1:r6c1)", NAN},
        {"=stdev(r[-60]c1:r1c1)", NAN},
        // Pairs count only where both cells are numbers.
        {"=sumproduct(r1c1:r4c1,r1c2:r4c2)", 1 * 10 + 2 * 20 + 2 * 30},
        {"=sumproduct(r1c1:r2c1,'Other'r1c1:r2c1)", 17},
        {"=sumproduct(r1c1:r2c1,r1c2:r3c2)", NAN},
        {"=sumproduct(r1c1:r1c2,r1c1:r2c1)", NAN},
        {"=covar(r1c1:r4c1,r1c2:r4c2)", 10.0 / 3},
        {"=slope(r1c2:r2c2,r1c1:r2c1)", 10},
        {"=intercept(r1c2:r2c2,r1c1:r2c1)", 0},
        {"=correl(r1c1:r2c1,r1c2:r2c2)", 1},
        {"=correl(r4c1:r5c1,r1c2:r2c2)", NAN},
        {"=covar(r4c1:r5c1,r1c2:r2c2)", NAN},
        {"=slope(r1c2:r3c2,r2c1:r4c1)", NAN},
        // Lookups read cells as references do: text, nothing and failures give 0.
        {"=index(r1c1:r7c2,2,2)", 20},
        {"=index(r7c2:r1c1,1.9,1)", 1},
        {"=index(r1c1:r7c2,4,1)+index(r1c1:r7c2,5,1)+index(r1c1:r7c2,6,1)", 0},
        {"=index(r1c1:r7c2,0,1)", NAN},
        {"=index(r1c1:r7c2,8,1)", NAN},
        {"=index(r1c1:r7c2,1,-1)", NAN},
        {"=index('Other'r1c1:r2c1,2,0)", 6},
        {"=match(2,r1c1:r7c1,0)", 2},
        {"=match(2.5,r1c1:r7c1,1)", 3},
        {"=match(30,r1c2:r4c2,1)", 3},
        {"=match(20,r1c1:r4c2,0)", NAN},
        {"=match(20,r1c2:r4c2,0/0)", NAN},
        {"=match(25,r1c2:r4c2,0)", NAN},
        {"=hlookup(10,r1c1:r2c2,2) + hlookup(2,r1c1:r2c2,2)", 22},
        {"=hlookup(100,r1c1:r2c2,1)", 10},
        {"=hlookup(0,r1c1:r2c2,1)", NAN},
        {"=hlookup(1,r1c1:r2c2,3)", NAN},
        // Payments in walk order; text and empty cells are no period.
        {"=npv(1,r1c1:r7c1)", 1 / 2.0 + 2 / 4.0 + 2 / 8.0 + 3 / 16.0},
        {"=npv(-1,r1c1:r7c1)", NAN},
        {"=irr(r1c1:r7c1)", NAN},
    };
    expect_cases(cases);
}

TEST_F(FunctionsTest, NumberFunctionLimitsAndFailures) {
    // Arguments are cut to whole numbers: fact(170.9) is 170!, and networkdays(1.9,2.1) covers
    // days 1 and 2, a Sunday and a Monday, giving 1. Reversed dates give a negative count. A
    // not-a-number condition counts as true, so and, or and not add up to 1 + 1 + 0 = 2. A month
    // step keeps the day where it can and otherwise takes the last one, so 31 January 2000 moves
    // to 29 February. The nper case at rate 0.1 fails because a payment of 5 does not cover the
    // interest of 10 on 100.
    const ValueCase cases[] = {
        {"=round(1,0/0)", NAN},
        {"=round(1,3e9)", NAN},
        {"=roundup(1,-3e9)", NAN},
        {"=round(1e300,-300)", 1e300},
        {"=round(4e300,-301)", 0},
        {"=round(-0.4,0)", 0},
        {"=trunc(-1e-300,0)", 0},
        {"=mround(0,-3)", 0},
        {"=mround(-4,-3)", -3},
        {"=sign(0/0)=sign(0/0)", 0},
        {"=power(-2,0.5)", NAN},
        {"=power(-2,-1)", -0.5},
        {"=fact(170.9)", 7.257415615307994e306},
        {"=fact(0/0)", NAN},
        {"=quotient(0,0)", NAN},
        {"=log(1,10)", 0},
        {"=and(0/0,1)+or(0/0,0)+not(0/0)", 2},
        {"=edate(date(0,1,31),-1)", NAN},
        {"=edate(-1,1)", NAN},
        {"=edate(date(2000,1,31)+0.75,1)", day_number(2000, 2, 29)},
        {"=edate(date(2000,1,31),0/0)", NAN},
        {"=eomonth(date(0,1,31),-1)", NAN},
        {"=eomonth(date(0,2,1),0)", day_number(0, 2, 29)},
        {"=eomonth(date(1900,1,1),1)", day_number(1900, 2, 28)},
        {"=networkdays(-1,5)", NAN},
        {"=networkdays(0,6)", 5},
        {"=networkdays(6,0)", -5},
        {"=networkdays(1.9,2.1)", 1},
        {"=pmt(0.1,2,0)", 0},
        {"=pmt(1e-20,10,100)", -10},
        {"=nper(-1,-10,100)", NAN},
        {"=nper(0.1,-5,100)", NAN},
        {"=pv(-1,2,1)", NAN},
    };
    expect_cases(cases);
}

// Flows without a rate of return stop Newton's method after 50 steps or on leaving the
// rates above -100 %; a flow that has one is found from any scale of its values.
TEST_F(FunctionsTest, IrrFailsWithoutConvergence) {
    // With x standing for 1 / (1 + rate), these flows need x * x - x + 1 = 0. Its discriminant is
    // 1 - 4 = -3, so no real rate exists and the search has to give up.
    fill_column(data, 1, {"1", "-1", "1"});
    expect_error("=irr(r1c1:r3c1)", FORMULA_ERR_FUNCTION);
    // The rate follows from 1.1e9 / 1e9 - 1 = 0.1. Flows this large would defeat a stopping rule
    // based on an absolute remainder near zero.
    fill_column(data, 2, {"-1e9", "1.1e9"});
    expect_value("=irr(r1c2:r2c2)", 0.1);
}

// The mark alone decides whether a formula without cell references becomes live.
TEST_F(FunctionsTest, RecalculationMarkMakesTheFormulaLive) {
    set(data, 1, 1, "1");
    // The first three are plain calculations. The clock and random functions take no arguments, so
    // nothing in the text of the formula but the function itself can make them live; the last two
    // read cells.
    const struct {
        const char *text;
        int type;
    } cases[] = {
        {"=abs(-1)", CELL_TYPE_FORMULA},
        {"=date(2000,1,1)", CELL_TYPE_FORMULA},
        {"=weekday(3)", CELL_TYPE_FORMULA},
        {"=now()", CELL_TYPE_FORMULA_LIVE},
        {"=today()", CELL_TYPE_FORMULA_LIVE},
        {"=rand()", CELL_TYPE_FORMULA_LIVE},
        {"=count(r1c1:r1c1)", CELL_TYPE_FORMULA_LIVE},
        {"=offset(#r1c1,0,0)", CELL_TYPE_FORMULA_LIVE},
    };
    for (const auto &c : cases) {
        const Outcome o = run(c.text);
        // Checked separately because a failed evaluation could leave a type that says nothing
        // about the mark.
        EXPECT_TRUE(o.ok) << c.text;
        EXPECT_EQ(o.type, c.type) << c.text;
    }
}

TEST_F(FunctionsTest, NumberFunctionsAreTheMathLibrarys) {
    // Where no library call stands on the right, the rule is in the number: mod takes the sign of
    // the dividend (-7 and 3 give -1), and rgb cuts its parts to whole numbers and limits them to
    // 0 to 255, so 300 becomes 255 while -5 and nan become 0. A weekday runs from 1 for Sunday to
    // 7 for Saturday, with 0 for a day that is negative or not a number.
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"=abs(-2.5)", 2.5},
        {"=acos(0.5)", std::acos(0.5)},
        {"=asin(0.5)", std::asin(0.5)},
        {"=atan(2)", std::atan(2.0)},
        {"=ceil(-1.5)", -1},
        {"=ceil(1.2)", 2},
        {"=cos(1)", std::cos(1.0)},
        {"=cosh(1)", std::cosh(1.0)},
        {"=exp(1)", std::exp(1.0)},
        {"=floor(-1.5)", -2},
        {"=floor(1.8)", 1},
        {"=ln(10)", std::log(10.0)},
        {"=sin(1)", std::sin(1.0)},
        {"=sinh(1)", std::sinh(1.0)},
        {"=sqrt(2)", std::sqrt(2.0)},
        {"=tan(1)", std::tan(1.0)},
        {"=tanh(1)", std::tanh(1.0)},
        {"=degrees(pi())", 180},
        {"=radians(90)", PI / 2},
        {"=pi()", PI},
        {"=frac(-1.5)", -0.5},
        {"=frac(2.25)", 0.25},
        {"=int(-1.5)", -1},
        {"=int(2.9)", 2},
        {"=int(-0.5)", 0}, // an integer has no negative zero
        // Beyond 32 bits the conversion saturates.
        {"=int(1e20)", INT_MAX},
        {"=int(-1e20)", INT_MIN},
        {"=mod(-7,3)", -1},
        {"=mod(7,-3)", 1},
        {"=mod(7.5,2)", 1.5},
        {"=if(1,2,3)", 2},
        {"=if(0,2,3)", 3},
        {"=if(nan,2,3)", 2},
        {"=rgb(255,128,300)", 255 * 65536 + 128 * 256 + 255},
        {"=rgb(1.9,2.9,3.9)", 1 * 65536 + 2 * 256 + 3},
        {"=rgb(-5,nan,1e300)", 255},
        {"=weekday(0)", 7},
        {"=weekday(1)", 1},
        {"=weekday(-1)", 0},
        {"=weekday(nan)", 0},
        {"=weekday(-1e300)", 0},
    };
    for (const auto &c : cases) {
        expect_value(c.text, c.expected);
        // expect_value does not tell -0 from 0, so the sign bits are compared here after
        // evaluating the formula a second time; =int(-0.5) is the case that needs it.
        EXPECT_EQ(std::signbit(run(c.text).value), std::signbit(c.expected)) << c.text;
    }
    // Not-a-number and infinite results are the final check's to report.
    const struct {
        // The functions return whatever the arithmetic gives and the evaluator turns it into an
        // error, so the code depends on the result: ln(0) is minus infinity, while ln(-1) is not a
        // number.
        const char *text;
        int code;
    } failures[] = {
        {"=sqrt(-1)", FORMULA_ERR_NAN},       {"=acos(2)", FORMULA_ERR_NAN},
        {"=ln(0)", FORMULA_ERR_INFINITE},     {"=ln(-1)", FORMULA_ERR_NAN},
        {"=exp(1000)", FORMULA_ERR_INFINITE}, {"=mod(1,0)", FORMULA_ERR_NAN},
        {"=int(nan)", FORMULA_ERR_NAN},       {"=frac(inf)", FORMULA_ERR_NAN},
        {"=cosh(1e6)", FORMULA_ERR_INFINITE},
    };
    for (const auto &f : failures) {
        expect_error(f.text, f.code);
    }
}

TEST_F(FunctionsTest, DatesAndTimesAgreeWithTheCivilCalendar) {
    expect_value("=date(0,1,1)", 0);
    // Year 0 is a leap year in this calendar, so the first day of year 1 is day 366.
    expect_value("=date(1,1,1)", 366);
    // Picked around the leap rules: a real 29 February, the day after February in 1900 (which has
    // no leap day), and the end of 2000 (which has one), along with the first and last days of
    // years and both ends of the year range.
    const int dates[][3] = {{2004, 2, 29}, {1970, 1, 1}, {1900, 3, 1},  {2000, 12, 31},
                            {2024, 1, 1},  {1, 3, 1},    {9999, 12, 31}};
    for (const auto &d : dates) {
        const std::string args =
            std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]);
        const double dn = day_number(d[0], d[1], d[2]);
        expect_value("=date(" + args + ")", dn);
        // The three parts are read back from the day number, which tests the reverse conversion
        // separately from the forward one.
        expect_value("=year(date(" + args + "))", d[0]);
        expect_value("=month(date(" + args + "))", d[1]);
        expect_value("=day(date(" + args + "))", d[2]);
    }
    // 1 January 2024 was a Monday.
    expect_value("=weekday(date(2024,1,1))", 2);
    // The fraction is the time of day and must not move the weekday: 6 January 2024 at 18:00 is
    // still a Saturday.
    expect_value("=weekday(date(2024,1,6)+0.75)", 7);
    // Each part is cut, not rounded: rounding would turn 2.9 into March and 29.9 into the 30th.
    expect_value("=date(2004.9,2.9,29.9)", day_number(2004, 2, 29));

    // A time is a fraction of a day of 86400 seconds, so 12:30:15 is 45015 / 86400.
    expect_value("=time(12,30,15)", (12 * 3600 + 30 * 60 + 15) / 86400.0);
    expect_value("=time(0,0,0)", 0);
    expect_value("=time(23,59,59)", 86399 / 86400.0);
    // A day number with 13:45:30 as its fraction, for checking that the day is found from a plain
    // number as well as from date().
    const double stamp = day_number(2004, 2, 29) + (13 * 3600 + 45 * 60 + 30) / 86400.0;
    // std::to_string writes six decimals, less than a tenth of a second of error, which is enough
    // here because the day alone is read from this text.
    const std::string s = std::to_string(stamp);
    expect_value("=hour(date(2004,2,29)+time(13,45,30))", 13);
    expect_value("=minute(date(2004,2,29)+time(13,45,30))", 45);
    // Adding a time to a large day number rounds the fraction, so cutting it straight to whole
    // seconds could give 29; the expected 30 guards against that.
    expect_value("=second(date(2004,2,29)+time(13,45,30))", 30);
    expect_value("=day(" + s + ")", 29);
    for (const char *fn : {"second", "minute", "hour", "day", "month", "year"}) {
        for (const char *arg : {"-1", "1e300", "nan", "-inf"}) {
            // A number that is no valid moment gives 0 here, unlike date() and time(), which fail
            // on bad parts in the list below.
            expect_value(std::string("=") + fn + "(" + arg + ")", 0);
        }
    }

    // Day, month and time parts are checked against the calendar and not carried over: 30 February
    // does not become 1 March, and 24:00:00 does not become the next day.
    const char *invalid[] = {
        "=date(2004,2,30)", "=date(2003,2,29)", "=date(2004,13,1)", "=date(2004,0,1)",
        "=date(-1,1,1)",    "=date(1e300,1,1)", "=date(nan,1,1)",   "=date(2004,1,-1e20)",
        "=time(25,0,0)",    "=time(24,0,0)",    "=time(0,60,0)",    "=time(0,0,60)",
        "=time(-1,0,0)",    "=time(nan,0,0)",   "=time(0,1e300,0)",
    };
    for (const char *text : invalid) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
}

TEST_F(FunctionsTest, NowAndTodayFollowTheLocalClock) {
    // Rebuilds the expected value from the C library's local time, so the result follows the time
    // zone of the machine that runs the test.
    const auto local_day = [](std::time_t t, bool with_time) {
        std::tm tm{};
        localtime_r(&t, &tm);
        // The library counts years from 1900 and months from 0, while day_number takes the
        // calendar year and months from 1.
        double dn = day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        if (with_time) {
            // tm_sec may be 60 in a leap second; limiting it to 59 keeps the time within its
            // minute.
            dn += (tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59)) / 86400.0;
        }
        return dn;
    };
    // The clock may tick between the evaluations, so it is read before and after them and the
    // results are checked against both readings.
    const std::time_t before = std::time(nullptr);
    const Outcome now = run("=now()");
    const Outcome today = run("=today()");
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(now.ok);
    ASSERT_TRUE(today.ok);
    // The margin of 1e-9 days, under a tenth of a millisecond, absorbs rounding in the fraction
    // without hiding an error of a whole second.
    EXPECT_GE(now.value, local_day(before, true) - 1e-9);
    EXPECT_LE(now.value, local_day(after, true) + 1e-9);
    // Whole seconds: the fraction times 86400 is an integer.
    const double seconds = (now.value - std::floor(now.value)) * 86400;
    // Near day 740,000 neighbouring doubles lie about 1e-10 days apart, roughly 1e-5 seconds, so
    // an exact integer cannot be expected.
    EXPECT_NEAR(seconds, std::round(seconds), 1e-4);
    // If midnight falls between the two readings, either day is right.
    EXPECT_TRUE(today.value == local_day(before, false) || today.value == local_day(after, false));
    EXPECT_EQ(today.value, std::floor(today.value));
}

TEST_F(FunctionsTest, RandIsTheLibraryGeneratorScaled) {
    // The sequence is recorded first and replayed after seeding again, so both sides draw the same
    // numbers. An extra draw during an evaluation would shift all later ones and fail the test.
    std::srand(1234);
    std::vector<double> expected;
    for (int i = 0; i < 20; i++) {
        // Must be the same division the function performs, because the results are compared for
        // exact equality below.
        expected.push_back(std::rand() / 2147483647.0);
    }
    std::srand(1234);
    for (double e : expected) {
        const Outcome o = run("=rand()");
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.value, e);
        EXPECT_GE(o.value, 0.0);
        // The upper bound is included, since a draw equal to the divisor gives exactly 1.
        EXPECT_LE(o.value, 1.0);
    }
}

TEST_F(FunctionsTest, RangeExamples) {
    fill_column(data, 1, {"1", "abc", "2"});
    expect_value("=sum(r1c1:r3c1)", 3);
    expect_value("=count(r1c1:r3c1)", 2);
    // Text counts as content for counta although count passed over it, and countblank then finds
    // just the untouched fourth row.
    expect_value("=counta(r1c1:r3c1)", 3);
    expect_value("=countblank(r1c1:r4c1)", 1);
    // With no numbers the average is 0 / 0, so the final check reports it, whereas max, min and
    // sum settle on 0.
    expect_error("=average(r10c1:r11c1)", FORMULA_ERR_NAN);
    expect_value("=max(r10c1:r11c1)", 0);
    expect_value("=min(r10c1:r11c1)", 0);
    expect_value("=sum(r10c1:r11c1)", 0);
    // Unlike the sum, a median or an order statistic has no value for an empty set, so the
    // function itself fails.
    for (const char *fn : {"median"}) {
        expect_error(std::string("=") + fn + "(r10c1:r11c1)", FORMULA_ERR_FUNCTION);
    }
    for (const char *text :
         {"=large(r10c1:r11c1,1)", "=small(r10c1:r11c1,1)", "=percentile(r10c1:r11c1,0.5)",
          "=percentrank(r10c1:r11c1,0)", "=rank(0,r10c1:r11c1,1)"}) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
    // Corners in any order, on another sheet.
    fill_column(other, 1, {"1", "2"});
    fill_column(other, 2, {"3", "4"});
    expect_value("=sum('Other'r1c1:r2c2)", 10);
    expect_value("=sum('Other'r2c2:r1c1)", 10);
    expect_value("=sum('Other'r1c2:r2c1)", 10);
    // A corner resolving outside the sheet fails the function, not the reference.
    expect_error("=sum(r0c1:r2c1)", FORMULA_ERR_FUNCTION);
    // Evaluated at row 50, r[-50] means row 0, just above the sheet; c[-60] in the next line means
    // column -10.
    expect_error("=count(r[-50]c1:r2c1)", FORMULA_ERR_FUNCTION);
    expect_error("=countblank(r1c[-60]:r2c1)", FORMULA_ERR_FUNCTION);
    // No sheet at all: a bare expression evaluated without context.
    const FormulaResult r = formula_evaluate(nullptr, 1, 1, "sum(r1c1:r2c1)", nullptr);
    // There is no cell to hold a value either, so the returned flags and code are the sole
    // evidence of the failure.
    EXPECT_NE(r.flags & FORMULA_FLAG_FAILED, 0);
    EXPECT_EQ(r.error, FORMULA_ERR_FUNCTION);
}

// Independent answers computed from the numeric values alone.
struct Oracle {
    // Must be sorted and not empty before percentile is called: the position is computed from
    // size() - 1, which would wrap round for an empty vector.
    std::vector<double> v; // sorted ascending

    // Counts strictly smaller values, so equal values do not count against each other; the
    // expected ranks are built on this number.
    double below(double x) const {
        return static_cast<double>(
            std::count_if(v.begin(), v.end(), [&](double a) { return a < x; }));
    }
    // Interpolates between the two neighbours of the fractional position; p must lie in 0 to 1.
    // For 1, 2, 3, 4 and p = 0.5 the position is 1.5, so the result is 2 + 0.5 * (3 - 2) = 2.5. On
    // a whole position both indices agree and the value itself is returned.
    double percentile(double p) const {
        const double pos = static_cast<double>(v.size() - 1) * p;
        const size_t lo = static_cast<size_t>(std::floor(pos));
        const size_t hi = static_cast<size_t>(std::ceil(pos));
        return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
    }
};

TEST_F(FunctionsTest, StatisticsMatchIndependentComputation) {
    // Column 1 mixes numeric cells with kinds every statistic ignores: text, a failed
    // formula and a cell carrying only a background colour.
    std::vector<double> numbers;
    // A fixed start makes the data the same in each run, so a failure can be repeated.
    unsigned seed = 7;
    int row = 1;
    for (int i = 0; i < 40; i++, row++) {
        seed = seed * 1103515245u + 12345u;
        // The remainder 0 to 20 becomes -10 to 10, and the halves from -5 to 5 made from it have
        // exact short decimals, so writing them with std::to_string loses nothing.
        const int raw = static_cast<int>((seed >> 16) % 21) - 10; // duplicates are likely
        const double value = raw / 2.0;
        numbers.push_back(value);
        set(data, row, 1, std::to_string(value).c_str());
        if (i % 7 == 3) {
            // Gives the text a row of its own, and the loop's own increment then moves past it.
            // The condition holds for i = 3, 10, 17, 24, 31 and 38.
            row++;
            set(data, row, 1, "text");
        }
    }
    set(data, ++row, 1, "=1/0");
    set(data, ++row, 1, "=r1c1*2"); // live formula
    // The live formula counts as a number and doubles the first cell, so the expected list gets
    // the same product.
    numbers.push_back(2 * numbers[0]);
    set(data, ++row, 1, "1/2/2004"); // date
    // The text is read day first, as 1 February. This day number is far larger than the other
    // values and becomes the maximum.
    numbers.push_back(day_number(2004, 2, 1));
    Cell *coloured = sheet_make_cell(data, ++row, 1);
    ASSERT_NE(coloured, nullptr);
    cell_prefs_change(coloured, [](CellPrefs &p) { p.color_background = 0xFF0000; });
    const int last = row;
    const std::string range = "r1c1:r" + std::to_string(last) + "c1";
    // Must equal the number of text rows written in the loop above; the expected counts of filled
    // and blank cells are built on it.
    const int texts = 6;

    Oracle o{numbers};
    std::sort(o.v.begin(), o.v.end());
    const double n = static_cast<double>(o.v.size());
    double sum = 0;
    for (double x : numbers) {
        sum += x;
    }
    expect_value("=sum(" + range + ")", sum);
    expect_value("=count(" + range + ")", n);
    // The extra 1 is the failed formula, which is content though not a number. The cell that has
    // just a background colour is not counted, and the next line expects it among the blank ones.
    expect_value("=counta(" + range + ")", n + texts + 1);
    expect_value("=countblank(r1c1:r1000c1)", 1000 - (n + texts + 1));
    expect_value("=average(" + range + ")", sum / n);
    expect_value("=max(" + range + ")", o.v.back());
    expect_value("=min(" + range + ")", o.v.front());
    expect_value("=median(" + range + ")", o.percentile(0.5));
    for (double p : {0.0, 0.1, 0.25, 0.333, 0.5, 0.9, 1.0}) {
        const Outcome got = run("=percentile(" + range + "," + std::to_string(p) + ")");
        ASSERT_TRUE(got.ok) << p;
        EXPECT_NEAR(got.value, o.percentile(p), 1e-9 * std::fabs(o.percentile(p))) << p;
    }
    // k is truncated only after the bounds check, so n.7 is already too large.
    for (int k = 1; k <= static_cast<int>(n); k++) {
        const std::string ks = std::to_string(k) + (k < n ? ".7" : "");
        const size_t rank = static_cast<size_t>(k);
        // The vector ascends, so the k-th largest is k places before its end: k = 1 reads the last
        // element.
        expect_value("=large(" + range + "," + ks + ")", o.v[o.v.size() - rank]);
        expect_value("=small(" + range + "," + ks + ")", o.v[rank - 1]);
    }
    expect_error("=large(" + range + "," + std::to_string(n + 1) + ")", FORMULA_ERR_FUNCTION);
    for (double x : o.v) {
        const std::string xs = std::to_string(x);
        // Equal values share a rank. In ascending order it is one more than the number of smaller
        // values; in descending order, on the next line, it is n minus that number, so among 1, 2,
        // 2, 3 the value 2 gets rank 2 and rank 3.
        expect_value("=rank(" + xs + "," + range + ",1)", o.below(x) + 1);
        expect_value("=rank(" + xs + "," + range + ",0)", n - o.below(x));
        expect_value("=percentrank(" + range + "," + xs + ")", o.below(x) / (n - 1));
    }
    for (double x : {-4.75, -0.25, 0.1, 4.9, 100.25}) {
        if (x < o.v.front() || x > o.v.back()) {
            continue;
        }
        // Index of the largest value below x. The chosen x are not multiples of one half, so they
        // fall between data values, and the element after this one is the upper neighbour.
        const size_t lo = static_cast<size_t>(o.below(x)) - 1;
        // Places x between its neighbours and scales by n - 1. For 1, 2, 3, 4 and x = 2.5 this
        // gives (0.5 + 1) / 3 = 0.5.
        const double expected =
            ((x - o.v[lo]) / (o.v[lo + 1] - o.v[lo]) + static_cast<double>(lo)) / (n - 1);
        expect_value("=percentrank(" + range + "," + std::to_string(x) + ")", expected);
    }
    // The order must match the holds array further down, because one index picks both the text of
    // the relation and its expected result.
    const char *relations[] = {"<", "<=", ">", ">=", "=", "<>"};
    for (int rel = 0; rel < 6; rel++) {
        for (double against : {-10.0, -2.5, 0.0, 1.5, 10.0, 400.0}) {
            double count = 0;
            for (double v : numbers) {
                const bool holds[] = {v<against, v <= against, v> against, v >= against,
                                      v == against, v != against};
                // Adds 1 or 0 through the conversion from bool, selecting the result for the
                // relation under test.
                count += holds[rel];
            }
            expect_value("=countif(" + range + ",\"" + relations[rel] + "\"," +
                             std::to_string(against) + ")",
                         count);
        }
    }
}

TEST_F(FunctionsTest, StatisticsExamplesAndFailures) {
    fill_column(data, 1, {"1", "2", "3", "4", "5"});
    expect_value("=countif(r1c1:r5c1,\">=\",3)", 3);
    expect_value("=countif(r1c1:r5c1,\"<=\",3)", 3);
    // A comparison with not-a-number is false except for "not equal", so all five cells match here
    // and none does in the next line.
    expect_value("=countif(r1c1:r5c1,\"<>\",nan)", 5);
    expect_value("=countif(r1c1:r5c1,\"=\",nan)", 0);
    expect_value("=large(r1c1:r5c1,2)", 4);
    expect_value("=small(r1c1:r5c1,2)", 2);
    expect_value("=percentile(r1c1:r4c1,0.5)", 2.5);
    expect_value("=percentrank(r1c1:r4c1,2.5)", 0.5);
    expect_value("=median(r1c1:r4c1)", 2.5);
    expect_value("=median(r1c1:r5c1)", 3);
    fill_column(data, 2, {"1", "2", "2", "3"});
    // The two 2s share the worse place in descending order: ranks run 1 for the 3, then 2 and 3
    // for the pair, and the answer is 3. The ascending order below gives 2.
    expect_value("=rank(2,r1c2:r4c2,0)", 3);
    expect_value("=rank(2,r1c2:r4c2,1)", 2);
    expect_value("=percentrank(r1c2:r4c2,2)", 1 / 3.0);
    // One value: 0 / 0 reaches the final check.
    expect_error("=percentrank(r1c1:r1c1,1)", FORMULA_ERR_NAN);
    // A relation must be one of the six exact spellings, without spaces or digits. Positions are
    // tested before they are cut to whole numbers, so 0.9 is already below 1. percentrank refuses
    // values outside the data, the order argument of rank must be 0 or 1, and the ranked value
    // must occur in the range.
    const char *failing[] = {
        "=countif(r1c1:r5c1,\"=>\",3)",
        "=countif(r1c1:r5c1,\"\",3)",
        "=countif(r1c1:r5c1,\"< \",3)",
        "=countif(r1c1:r5c1,\"<<\",3)",
        "=countif(r1c1:r5c1,\"==\",3)",
        "=countif(r1c1:r5c1,\"<3\",3)",
        "=large(r1c1:r5c1,6)",
        "=large(r1c1:r5c1,0)",
        "=large(r1c1:r5c1,0.9)",
        "=large(r1c1:r5c1,-1e300)",
        "=large(r1c1:r5c1,1e300)",
        "=large(r1c1:r5c1,nan)",
        "=small(r1c1:r5c1,6)",
        "=small(r1c1:r5c1,0)",
        "=small(r1c1:r5c1,nan)",
        "=percentile(r1c1:r5c1,-0.1)",
        "=percentile(r1c1:r5c1,1.1)",
        "=percentile(r1c1:r5c1,nan)",
        "=percentrank(r1c1:r5c1,5.5)",
        "=percentrank(r1c1:r5c1,0.5)",
        "=percentrank(r1c1:r5c1,nan)",
        "=rank(2,r1c2:r4c2,2)",
        "=rank(2,r1c2:r4c2,0.5)",
        "=rank(2,r1c2:r4c2,nan)",
        "=rank(2.5,r1c2:r4c2,1)",
        "=rank(nan,r1c2:r4c2,1)",
        "=sumif(r1c1:r5c1,\"=>\",1,#r1c2)",
    };
    for (const char *text : failing) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
}

TEST_F(FunctionsTest, NotANumberCellsNeitherCrashNorReorder) {
    // Typing cannot make such cells (the words are text), so the values are planted.
    fill_column(data, 1, {"3", "0", "1", "0", "2"});
    // Writes the value field directly and leaves the type a number, so range functions still take
    // the cell into account.
    sheet_get_cell(data, 2, 1)->value = NAN;
    sheet_get_cell(data, 4, 1)->value = INFINITY;
    ASSERT_EQ(sheet_get_cell(data, 2, 1)->type, CELL_TYPE_NUMBER);
    // The expected order is 1, 2, 3, infinity, not-a-number. It follows from the results below:
    // the largest value is not a number and the second largest is infinite. Sorting with a plain
    // "less than" would be undefined with such a value present.
    expect_value("=small(r1c1:r5c1,1)", 1);
    expect_value("=small(r1c1:r5c1,3)", 3);
    expect_value("=count(r1c1:r5c1)", 5);
    // Not-a-number differs from 2 and so matches "<>", while the next line expects it not to match
    // ">": 3 and infinity make the 2.
    expect_value("=countif(r1c1:r5c1,\"<>\",2)", 4);
    expect_value("=countif(r1c1:r5c1,\">\",2)", 2);
    expect_error("=sum(r1c1:r5c1)", FORMULA_ERR_NAN);
    expect_error("=large(r1c1:r5c1,2)", FORMULA_ERR_INFINITE);
    expect_error("=large(r1c1:r5c1,1)", FORMULA_ERR_NAN);
    expect_value("=rank(2,r1c1:r5c1,1)", 2);
    expect_value("=rank(inf,r1c1:r5c1,1)", 4);
    // Not-a-number equals nothing, itself included, so it cannot be found in the range although
    // such a cell is there.
    expect_error("=rank(nan,r1c1:r5c1,1)", FORMULA_ERR_FUNCTION);
}

TEST_F(FunctionsTest, SumifAddsTheCorrespondingTargetCells) {
    fill_column(data, 1, {"1", "2", "3"});
    fill_column(data, 2, {"10", "20", "30"});
    expect_value("=sumif(r1c1:r3c1,\">\",1,#r1c2)", 50);
    // The range is put in order first, so its top left cell still pairs with the target cell and
    // the result does not change.
    expect_value("=sumif(r3c1:r1c1,\">\",1,#r1c2)", 50);
    expect_value("=sumif(r1c1:r3c1,\"<>\",2,#r1c2)", 40);
    // The target's numbers are taken as written, relative markers or not.
    expect_value("=sumif(r1c1:r3c1,\">\",1,#r[1]c[2])", 50);
    // Rows 2 and 3 match and read target rows 3 and 4. The first holds 30 and the second has no
    // cell, so the sum is 30.
    expect_value("=sumif(r1c1:r3c1,\">\",1,#r2c2)", 30);
    // Text and failed formulas in the target are skipped; absent cells add nothing.
    set(data, 3, 3, "x");
    set(data, 2, 3, "=1/0");
    set(data, 1, 3, "5");
    // All three rows match, but in the target column just row 1 holds a number.
    expect_value("=sumif(r1c1:r3c1,\">=\",1,#r1c3)", 5);
    expect_value("=sumif(r1c1:r3c1,\">=\",1,#r1c9)", 0);
    // The target may be on another sheet.
    fill_column(other, 4, {"100", "200", "300"});
    expect_value("=sumif(r1c1:r3c1,\"<\",3,#'Other'r1c4)", 300);
    // A target whose area runs past the last row adds only what exists.
    expect_value("=sumif(r1c1:r3c1,\">\",0,#r1000000000c2)", 0);
}

TEST_F(FunctionsTest, OffsetReadsTheValueFieldThere) {
    set(data, 1, 1, "5");
    set(data, 2, 3, "7");
    set(data, 3, 1, "text");
    set(data, 4, 1, "=1/0");
    set(other, 2, 2, "9");
    expect_value("=offset(#r1c1,1,2)", 7);
    expect_value("=offset(#r2c3,-1,-2)", 5);
    // Offsets are cut towards zero, so 1.9 and 2.9 act as 1 and 2 and reach the same cell as the
    // first check.
    expect_value("=offset(#r1c1,1.9,2.9)", 7);
    expect_value("=offset(#r1c1,2,0)", 0);                           // text
    expect_value("=offset(#r1c1,3,0)", 5000 + FORMULA_ERR_INFINITE); // failed formula's code
    expect_value("=offset(#r1c1,10,10)", 0);
    expect_value("=offset(#'Other'r1c1,1,1)", 9);
    // A position past the last row reads as an empty cell, while one before the first row or
    // column fails, as the list at the end of this test shows.
    expect_value("=offset(#r1c1,1e300,0)", 0);
    // Standing at row 3, column 4, the relative reference means row 2, column 3, which holds 7.
    const Outcome relative = run("=offset(#r[-1]c[-1],0,0)", 3, 4);
    ASSERT_TRUE(relative.ok);
    EXPECT_EQ(relative.value, 7);
    // Only the resulting position must lie on the sheet.
    expect_value("=offset(#r[-49]c[-50],0,1)", 5);
    for (const char *text : {"=offset(#r1c1,-1,0)", "=offset(#r1c1,0,-1)", "=offset(#r1c1,nan,0)",
                             "=offset(#r1c1,0,-1e300)", "=offset(#r[-50]c1,0,0)"}) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
}

TEST_F(FunctionsTest, VlookupFindsTheFirstEqualValue) {
    // The key 3 stands in rows 2 and 4 with different neighbours, 30 and 35, so the result tells
    // which of them was found.
    fill_column(data, 1, {"1", "3", "text", "3", "=1/0", "2004-01-01"});
    fill_column(data, 2, {"10", "30", "40", "35", "50", "60"});
    set(data, 1, 3, "=r2c1*1"); // a formula's value counts too
    expect_value("=vlookup(3,r1c1:r6c1,1)", 30);
    // Reversed corners do not reverse the search: the upper match still wins.
    expect_value("=vlookup(3,r6c1:r1c1,1)", 30);
    expect_value("=vlookup(3,r1c1:r6c1,0)", 3);
    // Five columns to the right there is no cell, which reads as 0 and is not a failure.
    expect_value("=vlookup(3,r1c1:r6c1,5)", 0);
    expect_value("=vlookup(3,r1c1:r6c3,-1)", 10); // row-major: r1c3 is found first
    expect_value("=vlookup(3,r1c1:r6c3,-2)", 1);
    // A typed date is stored as its day number and can be looked up by it.
    expect_value("=vlookup(" + std::to_string(day_number(2004, 1, 1)) + ",r1c1:r6c1,1)", 60);
    expect_value("=vlookup(3,r1c1:r6c1,1e300)", 0);
    // A type-0 cell holds value 0; text cells (value 0) and errors are skipped.
    expect_error("=vlookup(0,r1c1:r6c1,1)", FORMULA_ERR_FUNCTION);
    // Formatting creates a cell without content. It now matches the key 0, which failed while the
    // range held just text and an error besides the other numbers.
    Cell *coloured = sheet_make_cell(data, 7, 1);
    cell_prefs_change(coloured, [](CellPrefs &p) { p.color_background = 0xFF; });
    set(data, 7, 2, "70");
    expect_value("=vlookup(0,r1c1:r7c1,1)", 70);
    expect_error("=vlookup(5008,r1c1:r6c1,1)", FORMULA_ERR_FUNCTION); // the error cell's value
    fill_column(other, 1, {"8"});
    fill_column(other, 2, {"80"});
    expect_value("=vlookup(8,'Other'r1c1:r5c1,1)", 80);
    // The failures are a result column left of the sheet, a key that does not occur, a
    // not-a-number key or offset, and a corner in row 0.
    for (const char *text :
         {"=vlookup(3,r1c1:r6c1,-1)", "=vlookup(4,r1c1:r6c1,1)", "=vlookup(nan,r1c1:r6c1,1)",
          "=vlookup(3,r1c1:r6c1,nan)", "=vlookup(3,r0c1:r6c1,1)"}) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
}

TEST_F(FunctionsTest, StrvlookupMatchesTheTypedText) {
    // "Apple" and "apple" differ in case alone, and "1.50" and "=1+1" are entries whose typed text
    // differs from the value they show.
    fill_column(data, 1, {"Apple", "apple", "1.50", "=1+1", "pear"});
    fill_column(data, 2, {"1", "2", "3", "4", "5"});
    set(data, 10, 1, "apple");
    set(data, 11, 1, "1.50");
    set(data, 12, 1, "1.5");
    set(data, 13, 1, "=1+1");
    set(data, 14, 1, "'Apple");
    // A cell that exists but has no text; as a key it must fail in the same way as a missing cell.
    Cell *empty = sheet_make_cell(data, 15, 1);
    cell_prefs_change(empty, [](CellPrefs &p) { p.color_background = 0xFF; });
    // Finding row 2 and not row 1 shows that case matters.
    expect_value("=strvlookup(#r10c1,r1c1:r5c1,1)", 2);
    expect_value("=strvlookup(#r11c1,r1c1:r5c1,1)", 3);
    expect_value("=strvlookup(#r13c1,r1c1:r5c1,1)", 4);
    // The key was typed with a leading apostrophe, which is not part of the compared text, so it
    // matches the plain "Apple" in row 1.
    expect_value("=strvlookup(#r14c1,r1c1:r5c1,1)", 1);
    expect_value("=strvlookup(#r10c1,r5c1:r1c1,0)", 0); // the text cell's value
    expect_value("=strvlookup(#r10c1,r1c1:r5c1,9)", 0);
    // From row 50, column 50 this names row 10, column 1, the same key as in the first check.
    expect_value("=strvlookup(#r[-40]c[-49],r1c1:r5c1,1)", 2);
    for (const char *text :
         {"=strvlookup(#r12c1,r1c1:r5c1,1)", // 1.5 is not 1.50
          "=strvlookup(#r15c1,r1c1:r5c1,1)", // no text
          "=strvlookup(#r99c1,r1c1:r5c1,1)", // no cell
          "=strvlookup(#r10c1,r1c1:r5c1,-1)", "=strvlookup(#r10c1,r1c1:r5c1,nan)",
          "=strvlookup(#r[-50]c1,r1c1:r5c1,1)", "=strvlookup(#r10c1,r0c1:r5c1,1)"}) {
        expect_error(text, FORMULA_ERR_FUNCTION);
    }
}

// Whole-sheet ranges reach every cell there is and no more.
TEST_F(FunctionsTest, WholeSheetRanges) {
    set(data, 1, 1, "4");
    set(data, 500, 70000, "1");
    set(data, 1000000000, 1000000000, "2");
    set(data, 123456, 1, "x");
    // The range covers 1e18 positions and holds four cells, so the functions have to walk the
    // existing cells; visiting positions would not finish.
    const std::string all = "r1c1:r1000000000c1000000000";
    expect_value("=sum(" + all + ")", 7);
    expect_value("=count(" + all + ")", 3);
    expect_value("=counta(" + all + ")", 4);
    // The blanks are worked out as all positions minus the four filled cells.
    expect_value("=countblank(" + all + ")", 1e18 - 4);
    expect_value("=average(" + all + ")", 7 / 3.0);
    expect_value("=max(" + all + ")", 4);
    expect_value("=min(" + all + ")", 1);
    expect_value("=median(" + all + ")", 2);
    expect_value("=large(" + all + ",1)", 4);
    expect_value("=small(" + all + ",1)", 1);
    expect_value("=percentile(" + all + ",1)", 4);
    // Of the numbers 1, 2 and 4 one lies below 2, so the result is 1 / (3 - 1).
    expect_value("=percentrank(" + all + ",2)", 0.5);
    expect_value("=rank(1," + all + ",0)", 3);
    expect_value("=countif(" + all + ",\">\",1)", 2);
    // Matches at r1c1 and at the far corner, which is its own target.
    expect_value("=sumif(" + all + ",\">\",1,#r1c1)", 6);
    expect_value("=vlookup(2," + all + ",0)", 2);
    expect_value("=strvlookup(#r123456c1," + all + ",0)", 0);
    // Corners beyond the last row and column are clamped.
    expect_value("=sum(r1c1:r2000000000c2000000000)", 7);
    // A range lying wholly past the last row or column holds no cell, yet countblank
    // still counts every position of it.
    const std::string beyond = "r1000000001c1:r2000000000c2000000000";
    expect_value("=sum(" + beyond + ")", 0);
    expect_value("=counta(" + beyond + ")", 0);
    // The area is rows 1000000001 to 2000000000, 1e9 of them, times 2e9 columns: the corners are
    // counted as written and not cut to the sheet.
    expect_value("=countblank(" + beyond + ")", 1e9 * 2e9);
    // Column 1 holds two cells, the 4 in row 1 and the text in row 123456.
    expect_value("=countblank(r1c1:r2000000000c1)", 2e9 - 2);
    expect_error("=vlookup(2," + beyond + ",0)", FORMULA_ERR_FUNCTION);
    // max of no cells is 0, so the failure of the sum comes from median.
    expect_error("=max(" + beyond + ")+median(" + beyond + ")", FORMULA_ERR_FUNCTION);
}

TEST_F(FunctionsTest, RecalculationEvaluatesTheClockAndRandomNumbersOnce) {
    // Stored in real cells this time, because recalculation works on the cells of the book.
    Cell *random = sheet_set_cell(data, 1, 1, "=rand()");
    Cell *clock = sheet_set_cell(data, 2, 1, "=now()");
    ASSERT_NE(random, nullptr);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(random->type, CELL_TYPE_FORMULA_LIVE);
    EXPECT_EQ(clock->type, CELL_TYPE_FORMULA_LIVE);
    // Seeding, drawing once and seeding again foretells the next number. The pass has to draw
    // exactly that one first, and storing a second draw would show as a different value.
    std::srand(99);
    const double expected = std::rand() / 2147483647.0;
    std::srand(99);
    clock->value = -1; // a recalculation must store the clock again
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    EXPECT_EQ(random->value, expected);
    // The exact time is unknown, so any day after 1 January 2000 proves that the -1 was replaced.
    EXPECT_GT(clock->value, day_number(2000, 1, 1));
    // The second pass finds nothing changed and draws no new number.
    clock->value = -1;
    ASSERT_EQ(book_recalc(book.get(), 1), 0);
    EXPECT_EQ(random->value, expected);
    // The planted -1 is still there, which shows that the formula was not evaluated again in this
    // pass.
    EXPECT_EQ(clock->value, -1);
    std::srand(5);
    const double again = std::rand() / 2147483647.0;
    std::srand(5);
    int changed = 0;
    // Recalculating the sheet directly must draw afresh too, and must report through changed that
    // at least one cell got a new value.
    ASSERT_EQ(sheet_recalc(data, &changed, 0), 0);
    EXPECT_EQ(random->value, again);
    EXPECT_GE(changed, 1);
    // After an edit elsewhere the shown sheet's volatile formulas are drawn again.
    std::srand(7);
    const double after_edit = std::rand() / 2147483647.0;
    std::srand(7);
    // No formula here refers to row 9, column 9, so a new random number below cannot come from a
    // dependency on the edited cell.
    sheet_set_cell(data, 9, 9, "1");
    ASSERT_EQ(book_recalc_changes(book.get(), data), 0);
    EXPECT_EQ(random->value, after_edit);
}

TEST_F(FunctionsTest, FormulaNamingALaterSheetRecoversOnRecalculation) {
    // The sheet does not exist yet, and the name is used both in a range and in a single
    // reference.
    Cell *cell = sheet_set_cell(data, 1, 1, "=sum('Later'r1c1:r2c1)+'Later'r3c1");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, CELL_TYPE_FORMULA_ERROR);
    // The error code is held in the last three decimal digits of the value, so the remainder by
    // 1000 extracts it.
    EXPECT_EQ(static_cast<int>(cell->value) % 1000, FORMULA_ERR_SHEET);
    Sheet *later = add_sheet("Later");
    fill_column(later, 1, {"1", "2", "4"});
    // The formula is not typed again: the recalculation alone has to find the new sheet by its
    // name.
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    EXPECT_EQ(cell->type, CELL_TYPE_FORMULA_LIVE);
    // 1 + 2 from the range plus 4 from the single cell, so both references were resolved.
    EXPECT_EQ(cell->value, 7);
}

} // namespace
