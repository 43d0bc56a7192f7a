#include "engine/cell_text_of.h"
#include "engine/formula.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"

namespace {

constexpr double PI = 3.141592653589793;

// A book with three sheets. "Sheet 1", the one formulas are evaluated on, holds
// r1c1 = 1, r2c1 = the text abc, r3c1 = 2, r1c2 = 10, r2c2 = 20, r3c2 = 30,
// r5c1 = a failed formula and r1000000000c1000000000 = 7.
// "Sheet 2" holds r1c1 = 100 and r2c2 = 5; "it's" holds r1c1 = 42.
class FormulaTest : public BookFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        sheet1 = add_sheet("Sheet 1");
        sheet2 = add_sheet("Sheet 2");
        quoted = add_sheet("it's");
        set(sheet1, 1, 1, "1");
        set(sheet1, 2, 1, "abc");
        set(sheet1, 3, 1, "2");
        set(sheet1, 1, 2, "10");
        set(sheet1, 2, 2, "20");
        set(sheet1, 3, 2, "30");
        set(sheet1, 5, 1, "=1/0");
        set(sheet1, 1000000000, 1000000000, "7");
        set(sheet2, 1, 1, "100");
        set(sheet2, 2, 2, "5");
        set(quoted, 1, 1, "42");
    }

    Sheet *sheet1 = nullptr;
    Sheet *sheet2 = nullptr;
    Sheet *quoted = nullptr;
};

// Evaluates text as the formula of a detached cell standing at (row, col) of
// sheet and returns the result; the cell starts as a constant formula.
struct Evaluated {
    FormulaResult result;
    Cell cell;
};

Evaluated evaluate(Sheet *sheet, int row, int col, const std::string &text) {
    Evaluated e{};
    e.cell.type = CELL_TYPE_FORMULA;
    e.cell.value = -12345;
    e.result = formula_evaluate(sheet, row, col, text.c_str(), &e.cell);
    return e;
}

constexpr int OK = -1;

struct Case {
    const char *text;
    int error;       // OK or the expected code
    double expected; // value (OK) or error position
    int row = 4;
    int col = 4;
};

void check(Sheet *sheet, const Case &c) {
    SCOPED_TRACE(c.text);
    const Evaluated e = evaluate(sheet, c.row, c.col, c.text);
    if (c.error == OK) {
        ASSERT_EQ(e.result.flags & FORMULA_FLAG_FAILED, 0)
            << "error " << e.result.error << " at " << e.result.position;
        EXPECT_DOUBLE_EQ(e.cell.value, c.expected);
        EXPECT_NE(e.cell.type, CELL_TYPE_FORMULA_ERROR);
        return;
    }
    ASSERT_NE(e.result.flags & FORMULA_FLAG_FAILED, 0) << "value " << e.cell.value;
    EXPECT_EQ(e.result.error, c.error);
    EXPECT_EQ(e.result.position, static_cast<int>(c.expected));
    EXPECT_EQ(e.cell.type, CELL_TYPE_FORMULA_ERROR);
    EXPECT_EQ(e.cell.value, c.expected * 1000 + c.error);
}

TEST_F(FormulaTest, ArithmeticAndPrecedence) {
    const Case cases[] = {
        {"=1+2*3", OK, 7},
        {"=(1+2)*3", OK, 9},
        {"=2^-1", OK, 0.5},
        {"=--3", OK, 3},
        {"=8-2-1", OK, 5},
        {"=8/2/2", OK, 2},
        {"=2-3*4", OK, -10},
        {"=2*3/4", OK, 1.5},
        {"=-2^2", OK, -4},
        {"=-2*3", OK, -6},
        {"=2^3^2", OK, 512},
        {"=1+2<3", OK, 2},
        {"=2*3>1", OK, 2},
        {"=-1<2", OK, -1},
        {"=2^1<2", OK, 2},
        {"=1<2=1", OK, 0},
        {"=1<2<3", OK, 0}, // right-associative: 1 < (2 < 3)
        {"=3>2>1", OK, 1}, // 3 > (2 > 1)
        {"=(1/0)>5", OK, 1},
        {"=1<=2", OK, 1},
        {"=1< =2", OK, 1},
        {"=2>=2", OK, 1},
        {"=1> =2", OK, 0},
        {"=1<>1", OK, 0},
        {"=1< >2", OK, 1},
        {"=1=1", OK, 1},
        {"=2>1", OK, 1},
        {"=2<1", OK, 0},
        {"=(0/0)=(0/0)", OK, 0},
        {"=(0/0)<>(0/0)", OK, 1},
        {"=(0/0)<1", OK, 0},
        {"=(0/0)>=1", OK, 0},
        {"= 1 +\t2 *\n3 ", OK, 7},
        {"=.5", OK, 0.5},
        {"=1.5e2", OK, 150},
        {"=0x10", OK, 16},
        {"=7;", FORMULA_ERR_SYNTAX, 3},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

TEST_F(FormulaTest, ErrorCodesAndPositions) {
    const Case cases[] = {
        {"=+3", FORMULA_ERR_SYNTAX, 2},
        {"=", FORMULA_ERR_SYNTAX, 2},
        {"=  ", FORMULA_ERR_SYNTAX, 4},
        {"=1=<2", FORMULA_ERR_SYNTAX, 4},
        {"=1$2", FORMULA_ERR_SYNTAX, 3},
        {"=1 2", FORMULA_ERR_SYNTAX, 4},
        {"=(1", FORMULA_ERR_SYNTAX, 4},
        {"=1)", FORMULA_ERR_SYNTAX, 3},
        {"=1+", FORMULA_ERR_SYNTAX, 4},
        {"=\"abc", FORMULA_ERR_SYNTAX, 2},
        {"=\"abc\"", FORMULA_ERR_SYNTAX, 6},
        {"==1", FORMULA_ERR_SYNTAX, 2},
        {"=1e400", FORMULA_ERR_SYNTAX, 2},
        {"=1e-400", FORMULA_ERR_SYNTAX, 2},
        {"=r1c1:r2c2", FORMULA_ERR_SYNTAX, 6},
        {"=#r1c1", FORMULA_ERR_SYNTAX, 2},
        {"=1e", FORMULA_ERR_UNKNOWN_NAME, 3},
        {"=foo(1)", FORMULA_ERR_UNKNOWN_NAME, 4},
        {"=1+Foo", FORMULA_ERR_UNKNOWN_NAME, 6},
        {"=sum(1)", FORMULA_ERR_ARGUMENTS, 7},
        {"=pi(1)", FORMULA_ERR_ARGUMENTS, 6},
        {"=sum(0/0)+sum(1)", FORMULA_ERR_ARGUMENTS, 9},
        {"=sum(r0c1:r1c1)", FORMULA_ERR_FUNCTION, 15},
        {"=countif(r1c1:r5c1,\"=>\",3)", FORMULA_ERR_FUNCTION, 26},
        {"='Nowhere'r1c1", FORMULA_ERR_SHEET, 10},
        {"='sheet 1'r1c1", FORMULA_ERR_SHEET, 10},
        {"=1/0", FORMULA_ERR_INFINITE, 5},
        {"=1/0>5", FORMULA_ERR_INFINITE, 7},
        {"=inf", FORMULA_ERR_INFINITE, 5},
        {"=-infinity", FORMULA_ERR_INFINITE, 11},
        {"=0/0", FORMULA_ERR_NAN, 5},
        {"=nan", FORMULA_ERR_NAN, 5},
        {"=inf-inf", FORMULA_ERR_NAN, 9},
        {"=R[-1]C", FORMULA_ERR_REFERENCE, 7, 1, 1},
        {"=rc[-1]+1", FORMULA_ERR_REFERENCE, 7, 1, 1},
        // Inside a call a reference may still begin a range, so ")" is read first.
        {"=abs(r[-1]c)", FORMULA_ERR_REFERENCE, 12, 1, 1},
        {"=r0c5", FORMULA_ERR_REFERENCE, 5},
        {"=sum(r1c1:r2c1)+r1c0", FORMULA_ERR_REFERENCE, 20},
        // A failed formula reads as 0 and does not spread its error.
        {"=r5c1+1", OK, 1},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

// Only formulas whose every read lies before their own cell (row-major, same sheet) and
// whose functions read nothing beyond their ranges may be taken as settled.
TEST_F(FormulaTest, OrderedEvaluationsReadOnlyEarlierCells) {
    const struct {
        const char *text;
        int ordered;
    } cases[] = {
        {"=1+2*3", 1},
        {"=r1c1+r[-1]c+rc[-1]", 1},
        {"=r3c4", 1}, // same row, earlier column
        {"=rc", 0},   // itself
        {"=r4c5", 0}, // same row, later column
        {"=r5c1", 0}, // later row
        {"=sum(r1c1:r3c2)+pi()", 1},
        {"=sum(r1c1:r4c4)", 0}, // reaches its own cell
        {"=max(r1c1:r3c9)+large(r1c1:r2c2,1)", 1},
        {"=countif(r1c1:r3c2,\">\",1)", 1},
        {"=rank(1,r1c1:r3c1,0)", 1},
        {"=sumproduct(r1c1:r3c1,r1c2:r3c2)+index(r1c1:r3c3,1,1)+npv(0,r1c1:r3c1)", 1},
        {"=sumproduct(r1c1:r3c1,r3c2:r5c2)", 0}, // the second range reaches row 5
        {"=npv(0,r1c1:r5c1)", 0},
        {"=round(1.5,0)+edate(1,1)", 1},
        {"=vlookup(1,r1c1:r3c1,1)", 0}, // reads beside its range
        {"=sumif(r1c1:r3c1,\">1\",#r1c2)", 0},
        {"=offset(#r1c1,1,0)", 0},
        {"=rand()", 0},
        {"=now()", 0},
        {"='Sheet 2'!r1c1", 0},
        {"=r1c1+", 0}, // failed
        {"=1/0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Cell cell{};
        int ordered = -1;
        formula_evaluate_ordered(sheet1, 4, 4, c.text, &cell, &ordered);
        EXPECT_EQ(ordered, c.ordered);
    }
}

TEST_F(FormulaTest, ReferencesReadValuesAndMarkTheCellLive) {
    const Case cases[] = {
        {"=r1c1", OK, 1},
        {"=r2c1", OK, 0},      // text
        {"=r9c9", OK, 0},      // absent
        {"=R1C1+r3c1", OK, 3}, // case-insensitive
        {"=r[-3]c[-3]+r[-1]c[-2]", OK, 1 + 30, 4, 4},
        {"=R[-1]C+RC[-1]", OK, 20 + 2, 3, 2},
        {"=r_c_", OK, 7},
        {"='Sheet 2'r1c1", OK, 100},
        {"='Sheet 2'r1c1+r1c1", OK, 101},
        {"='it''s'r1c1", OK, 42},
        {"= 'Sheet 2' R[-3]C[-3]", OK, 100, 4, 4},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
        EXPECT_EQ(evaluate(sheet1, c.row, c.col, c.text).cell.type, CELL_TYPE_FORMULA_LIVE)
            << c.text;
    }
}

TEST_F(FormulaTest, FunctionsByShape) {
    const Case cases[] = {
        {"=pi()", OK, PI},
        {"=PI()", OK, PI},
        {"=pi ( )", OK, PI},
        {"=abs(-2)", OK, 2},
        {"=mod(-7,3)", OK, -1},
        {"=mod(7;3)", OK, 1},
        {"=if(1,2,3)", OK, 2},
        {"=if(0 , 2 ; 3)", OK, 3},
        {"=if(0/0,2,3)", OK, 2},
        {"=sum(r1c1:r2c1)", OK, 1},
        {"=sum(r1c1:r3c1)", OK, 3},
        {"=sum(r3c2:r1c1)", OK, 63},
        {"=sum(r1c1:r3c2)", OK, 63},
        {"=sum(r1c2:r3c1)", OK, 63},
        {"=sum(r1c1:r1c1)", OK, 1},
        {"=sum('Sheet 2'r1c1:r2c2)", OK, 105},
        {"=sum('Sheet 2'r2c2:r1c1)", OK, 105},
        {"=sum(r1c1:r1000000000c1000000000)", OK, 70},
        {"=sum(r[-3]c[-3]:r[-1]c[-3])", OK, 3, 4, 4},
        {"=countif(r1c1:r3c2,\">=\",2)", OK, 4},
        {"=countif(r1c1:r3c2;\"<\";2)", OK, 1},
        {"=offset(#r1c1,2,1)", OK, 30},
        {"=offset(#'Sheet 2'r1c1,1,1)", OK, 5},
        {"=sum(r1c1:r3c1)*2+abs(-1)", OK, 7},
        {"=if(sum(r1c1:r3c1)>2,mod(9,4),pi())", OK, 1},
        // Every shape is recognised; one written against another entry's shape is code 4.
        {"=sum()", FORMULA_ERR_ARGUMENTS, 6},
        {"=sum(1,2)", FORMULA_ERR_ARGUMENTS, 9},
        {"=sum(1,2,3)", FORMULA_ERR_ARGUMENTS, 11},
        {"=abs(r1c1:r2c1)", FORMULA_ERR_ARGUMENTS, 15},
        {"=sum(r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 17},
        {"=sum(1,r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 19},
        {"=sum(#r1c1,1,1)", FORMULA_ERR_ARGUMENTS, 15},
        {"=sum(r1c1:r2c1,\"<\",1)", FORMULA_ERR_ARGUMENTS, 21},
        {"=sum(r1c1:r2c1,\"<\",1,#r1c2)", FORMULA_ERR_ARGUMENTS, 27},
        {"=sum(#r1c1,r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 23},
        {"=sum(r1c1:'Sheet 2'r2c1)", FORMULA_ERR_SYNTAX, 19},
        {"=sum(r1c1:r2c1", FORMULA_ERR_SYNTAX, 15},
        {"=abs(1,)", FORMULA_ERR_SYNTAX, 8},
        {"=sum(r1c1,r2c1)", FORMULA_ERR_ARGUMENTS, 15},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

// Shapes 12 (two ranges), 13 (a range and two numbers) and 14 (a number and a range). A
// reference right after a range and its separator is a number argument unless a colon
// follows, so such a reference still fails where it did when no range could stand there.
TEST_F(FormulaTest, ShapesOfTwoRangesOrARangeAmongNumbers) {
    const Case cases[] = {
        {"=sumproduct(r1c1:r3c1,r1c2:r3c2)", OK, 70},
        {"=sumproduct(r1c1:r3c1 ; r1c2 : r3c2)", OK, 70},
        {"=sumproduct(r1c1:r3c1,'Sheet 2'r1c1:r3c1)", OK, 100},
        {"=sumproduct(r[-3]c[-3]:r[-1]c[-3],r[-3]c[-2]:r[-1]c[-2])", OK, 70, 4, 4},
        {"=index(r1c1:r3c2,3,2)", OK, 30},
        {"=index(r1c1:r3c2;1;1)+npv(0,r1c1:r3c1)", OK, 4},
        {"=npv(0;'Sheet 2'r1c1:r2c2)", OK, 105},
        {"=large(r1c1:r3c1,r3c1)", OK, 1},
        {"=large(r1c1:r3c1,r3c1 - 1)", OK, 2},
        // Written against another entry's shape: code 4 once the call is complete.
        {"=sum(r1c1:r2c1,r1c1:r2c1)", FORMULA_ERR_ARGUMENTS, 25},
        {"=sum(r1c1:r2c1,1,2)", FORMULA_ERR_ARGUMENTS, 19},
        {"=sum(1,r1c1:r2c1)", FORMULA_ERR_ARGUMENTS, 17},
        {"=sumproduct(1,2)", FORMULA_ERR_ARGUMENTS, 16},
        {"=sumproduct(r1c1:r2c1)", FORMULA_ERR_ARGUMENTS, 22},
        {"=sumproduct(r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 24},
        {"=index(r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 19},
        {"=index(1,r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 21},
        {"=npv(r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 17},
        {"=npv(1,r1c1:r2c1,1)", FORMULA_ERR_ARGUMENTS, 19},
        {"=round(1)", FORMULA_ERR_ARGUMENTS, 9},
        {"=stdev(1,2)", FORMULA_ERR_ARGUMENTS, 11},
        // A number argument after a range fails at its own end, lookahead unread.
        {"=large(r1c1:r3c1,R[-9]C)", FORMULA_ERR_REFERENCE, 23},
        {"=large(r1c1:r3c1,'Sheet 2'R[-9]C)", FORMULA_ERR_REFERENCE, 32},
        {"=large(r1c1:r3c1,R[-9]C foo)", FORMULA_ERR_REFERENCE, 23},
        {"=sumproduct(r1c1:r3c1,R[-9]C)", FORMULA_ERR_REFERENCE, 28},
        {"=index(r1c1:r3c1,1,R[-9]C)", FORMULA_ERR_REFERENCE, 25},
        // Inside the second range.
        {"=sumproduct(r1c1:r3c1,r1c2:)", FORMULA_ERR_SYNTAX, 28},
        {"=sumproduct(r1c1:r3c1,r1c2:r3c2:r4c2)", FORMULA_ERR_SYNTAX, 32},
        {"=sumproduct(r1c1:r3c1,r1c2:'Sheet 2'r3c2)", FORMULA_ERR_SYNTAX, 36},
        {"=sumproduct(r1c1:r3c1,'Nowhere'r1c2:r3c2)", FORMULA_ERR_SHEET, 31},
        {"=sumproduct(r1c1:r3c1,r[-9]c1:r1c1)", FORMULA_ERR_FUNCTION, 35},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

// A name may end in digits only where the whole name is a function (log10).
TEST_F(FormulaTest, NamesEndingInDigits) {
    const Case cases[] = {
        {"=log10(1000)", OK, 3},
        {"=LOG10(100)", OK, 2},
        {"=log10 (10)+log(8,2)", OK, 4},
        {"=log2(8)", FORMULA_ERR_SYNTAX, 5},
        {"=sum10(r1c1:r2c1)", FORMULA_ERR_SYNTAX, 6},
        {"=logs(1)", FORMULA_ERR_UNKNOWN_NAME, 5},
        {"=foo10(1)", FORMULA_ERR_UNKNOWN_NAME, 4},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

TEST_F(FormulaTest, CellTypeFollowsWhatTheFormulaUsed) {
    const struct {
        const char *text;
        int type;
    } cases[] = {
        {"=1+2", CELL_TYPE_FORMULA},
        {"=pi()*2", CELL_TYPE_FORMULA},
        {"=rand()", CELL_TYPE_FORMULA_LIVE},
        {"=r1c1*0", CELL_TYPE_FORMULA_LIVE},
        {"=sum(r1c1:r1c1)", CELL_TYPE_FORMULA_LIVE},
        {"=rand()+", CELL_TYPE_FORMULA_ERROR},
        {"=if(1,2,3)", CELL_TYPE_FORMULA},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(evaluate(sheet1, 4, 4, c.text).cell.type, c.type) << c.text;
    }
    const Evaluated e = evaluate(sheet1, 4, 4, "=rand()");
    EXPECT_GE(e.cell.value, 0.0);
    EXPECT_LE(e.cell.value, 1.0);
}

TEST_F(FormulaTest, CellsSetFromTextAreEvaluatedInPlace) {
    Cell *cell = sheet_set_cell(sheet1, 7, 1, "=foo(1)");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, CELL_TYPE_FORMULA_ERROR);
    EXPECT_EQ(cell->value, 4002);
    EXPECT_STREQ(TextOf(cell), "=foo(1)");

    cell = sheet_set_cell(sheet1, 7, 1, "=r1c1+r3c1");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, CELL_TYPE_FORMULA_LIVE);
    EXPECT_EQ(cell->value, 3);

    // A formula reading its own cell sees the value held before the evaluation.
    cell->value = 5;
    FormulaResult r = formula_evaluate(sheet1, 7, 1, "=rc+1", cell);
    EXPECT_EQ(r.flags & FORMULA_FLAG_FAILED, 0);
    EXPECT_EQ(cell->value, 6);
    EXPECT_EQ(r.sheet, sheet1);
    EXPECT_EQ(r.cell, cell);
    EXPECT_EQ(r.row, 7);
    EXPECT_EQ(r.col, 1);
}

TEST_F(FormulaTest, ExpressionWithoutEqualsReportsItsValue) {
    FormulaResult r = formula_evaluate(sheet1, 4, 4, "sum( r1c1 : r3c1 )", nullptr);
    EXPECT_EQ(r.flags & FORMULA_FLAG_FAILED, 0);
    EXPECT_EQ(r.value, 3);
    EXPECT_NE(r.flags & FORMULA_FLAG_LIVE, 0);

    // The final check belongs to stored formulas only.
    r = formula_evaluate(sheet1, 4, 4, "1/0", nullptr);
    EXPECT_EQ(r.flags & FORMULA_FLAG_FAILED, 0);
    EXPECT_TRUE(std::isinf(r.value));

    // A given cell keeps its value; only the result carries it.
    Cell cell{};
    cell.type = CELL_TYPE_FORMULA;
    cell.value = 9;
    r = formula_evaluate(sheet1, 4, 4, "2+2", &cell);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(cell.value, 9);

    r = formula_evaluate(sheet1, 4, 4, "2+", nullptr);
    EXPECT_EQ(r.flags, FORMULA_FLAG_FAILED);
    EXPECT_EQ(r.error, FORMULA_ERR_SYNTAX);
    EXPECT_EQ(r.position, 3);
}

TEST_F(FormulaTest, EmptyTextChangesNothing) {
    for (const char *text : {"", "   "}) {
        const Evaluated e = evaluate(sheet1, 4, 4, text);
        EXPECT_EQ(e.result.flags, 0);
        EXPECT_EQ(e.cell.type, CELL_TYPE_FORMULA);
        EXPECT_EQ(e.cell.value, -12345);
    }
    const FormulaResult r = formula_evaluate(sheet1, 4, 4, nullptr, nullptr);
    EXPECT_EQ(r.flags, 0);
}

TEST_F(FormulaTest, SheetsOutsideABookAndMissingSheets) {
    // Without a sheet a reference has nothing to name; without a book neither has a sheet name.
    check(nullptr, {"=1+1", OK, 2});
    check(nullptr, {"=r1c1", FORMULA_ERR_REFERENCE, 5});
    check(nullptr, {"=sum(r1c1:r2c2)", FORMULA_ERR_FUNCTION, 15});
    check(nullptr, {"='Sheet 1'r1c1", FORMULA_ERR_SHEET, 10});
    SheetPtr loose(sheet_new());
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(sheet_set_cell(loose.get(), 1, 1, "3"), nullptr);
    check(loose.get(), {"=r1c1*2", OK, 6});
    check(loose.get(), {"='Sheet 1'r1c1", FORMULA_ERR_SHEET, 10});
}

TEST_F(FormulaTest, HostileTextEndsInAValueOrACode) {
    const std::string deep_open = "=" + std::string(100000, '(');
    const std::string deep_minus = "=" + std::string(100000, '-') + "1";
    const std::string nested = "=" + std::string(4000, '(') + "1" + std::string(4000, ')');
    const std::string long_name = "=" + std::string(100000, 'a') + "()";
    const std::string long_sheet = "='" + std::string(100000, 'x') + "'r1c1";
    const std::string long_number = "=" + std::string(100000, '9');
    const std::string long_fraction = "=0." + std::string(100000, '9');
    const Case cases[] = {
        {"=\xff", FORMULA_ERR_SYNTAX, 2},
        {"=1+\xc3", FORMULA_ERR_SYNTAX, 4},
        {"=\xc3\xa9t\xc3\xa9", FORMULA_ERR_SYNTAX, 2},
        {"=\"\xff\xfe", FORMULA_ERR_SYNTAX, 2},
        {"='Sheet 3", FORMULA_ERR_SHEET, 9},
        {"='Sheet 2'", FORMULA_ERR_SYNTAX, 11},
        {"='Sheet 1", FORMULA_ERR_SYNTAX, 10},
        {"='", FORMULA_ERR_SHEET, 2},
        {"=r99999999999c1", FORMULA_ERR_UNKNOWN_NAME, 2},
        {"=r[99999999999]c", FORMULA_ERR_UNKNOWN_NAME, 2},
        {"=r2147483647c2147483647", OK, 0},
        {"=r[2147483647]c+1", OK, 1, 1000000000, 1},
        {"=r[-2147483647]c", FORMULA_ERR_REFERENCE, 16, 1000000000, 1},
        {deep_open.c_str(), FORMULA_ERR_SYNTAX, 9999},
        {deep_minus.c_str(), FORMULA_ERR_SYNTAX, 9999},
        {nested.c_str(), OK, 1},
        {long_name.c_str(), FORMULA_ERR_UNKNOWN_NAME, 100001},
        {long_sheet.c_str(), FORMULA_ERR_SHEET, 100003},
        {long_number.c_str(), FORMULA_ERR_SYNTAX, 2},
        {long_fraction.c_str(), OK, 1},
    };
    for (const Case &c : cases) {
        check(sheet1, c);
    }
}

// Cell targets stay pending while the arguments after them are evaluated, so deep
// nesting keeps many references alive at once.
TEST_F(FormulaTest, DeeplyNestedTargetsKeepTheirReferences) {
    for (int depth : {3, 40, 300}) {
        std::string text = "=";
        for (int i = 0; i < depth; i++) {
            text += "offset(#'Sheet 2'r1c1,offset(#r1c1,";
        }
        text += "0";
        for (int i = 0; i < depth; i++) {
            text += ",0),r1c2-r1c2+1)";
        }
        // Inner: r1c1 of Sheet 1 moved down by v rows; outer: Sheet 2 moved down by that
        // and right by one. Sheet 1 column 1 holds 1, abc (0), 2; Sheet 2 r2c2 holds 5.
        double v = 0;
        for (int i = 0; i < depth; i++) {
            const Cell *inner = sheet_get_cell(sheet1, 1 + static_cast<int>(v), 1);
            const double down = inner != nullptr ? inner->value : 0;
            const Cell *outer = sheet_get_cell(sheet2, 1 + static_cast<int>(down), 2);
            v = outer != nullptr ? outer->value : 0;
        }
        SCOPED_TRACE(depth);
        check(sheet1, {text.c_str(), OK, v});
    }
}

// Random texts over the formula alphabet and arbitrary bytes: each evaluation must
// end with a value or a known code at a position inside the text (or just past it).
TEST_F(FormulaTest, RandomTextsNeverEscapeTheResultCodes) {
    const char *pieces[] = {
        "r1c1",    "R[-1]C", "rc",  "r_c_", ":",   "'Sheet 2'", "'",    "\"", "\">=\"", "sum",
        "countif", "offset", "pi",  "if",   "mod", "(",         ")",    ",",  ";",      "#",
        "+",       "-",      "*",   "/",    "^",   "<",         ">",    "=",  "1",      "0",
        "2.5",     "1e308",  "inf", "nan",  " ",   "\xff",      "\xc3", "x"};
    std::mt19937 rng(12345);
    const int valid_codes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
    for (int round = 0; round < 20000; round++) {
        std::string text = (rng() % 4 != 0) ? "=" : "";
        const int count = static_cast<int>(rng() % 16);
        for (int i = 0; i < count; i++) {
            if (rng() % 8 == 0) {
                text += static_cast<char>(1 + rng() % 255);
            } else {
                text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        Cell cell{};
        cell.type = CELL_TYPE_FORMULA;
        const FormulaResult r = formula_evaluate(sheet1, 4, 4, text.c_str(), &cell);
        SCOPED_TRACE(text);
        if (r.flags & FORMULA_FLAG_FAILED) {
            ASSERT_NE(std::find(std::begin(valid_codes), std::end(valid_codes), r.error),
                      std::end(valid_codes));
            ASSERT_GE(r.position, 0);
            ASSERT_LE(r.position, static_cast<int>(text.size()) + 1);
            ASSERT_EQ(cell.type, CELL_TYPE_FORMULA_ERROR);
            ASSERT_EQ(cell.value, r.position * 1000.0 + r.error);
        } else if (!text.empty() && text[0] == '=') {
            ASSERT_TRUE(std::isfinite(cell.value));
        }
    }
}

} // namespace
