/*
 * Tests the translation of formulas between A1 notation, in its XLSX and ODS forms, and Tabrix's
 * own r1c1 notation. Tables give a formula, the cell that holds it and its translation, and the
 * same rows are used in both directions. Other tables list formulas that must be refused, each
 * with the status that says why. Since the two notations group operators differently, a further
 * group evaluates formulas before and after translation and compares the values. The last tests
 * feed in very deep or broken text.
 */
#include "engine/formula_a1.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/formula.h"

namespace {

// The holding cell matters because r1c1 writes relative references as distances: B3 seen from r2c2
// is one row down in the same column, so it becomes r[1]c, while $B$3 is r3c2 from anywhere.
struct Case {
    const char *a1;   // as an XLSX cell stores it
    int row, col;     // the holding cell
    const char *r1c1; // the translation
    const char *back; // what translating r1c1 back gives, when it is not a1 itself
};

// Both directions over references, operators and the mapped functions.
const Case XLSX_CASES[] = {
    // relative, absolute and mixed references
    {"A1", 1, 1, "=rc", nullptr},
    {"B3", 2, 2, "=r[1]c", nullptr},
    {"A1", 3, 4, "=r[-2]c[-3]", nullptr},
    {"$B$3", 9, 9, "=r3c2", nullptr},
    {"$B3+B$3", 1, 1, "=r[2]c2+r3c[1]", nullptr},
    // sheets, quoted and plain
    {"Sheet2!A1", 1, 1, "='Sheet2'rc", nullptr},
    {"'My sheet'!$A$1", 1, 1, "='My sheet'r1c1", nullptr},
    {"'it''s'!A1", 1, 1, "='it''s'rc", nullptr},
    {"'A1'!B2", 1, 1, "='A1'r[1]c[1]", nullptr},
    // ranges, whole columns and rows
    {"SUM(A1:B3)", 4, 1, "=sum(r[-3]c:r[-1]c[1])", nullptr},
    {"SUM(Data!$A$1:$B$3)", 1, 1, "=sum('Data'r1c1:r3c2)", nullptr},
    {"SUM(A:A)", 1, 2, "=sum(r1c[-1]:r_c[-1])", nullptr},
    {"SUM($A:$C)", 1, 5, "=sum(r1c1:r_c3)", nullptr},
    {"SUM(2:2)", 1, 1, "=sum(r[1]c1:r[1]c_)", nullptr},
    {"SUM(Sheet2!B:B)", 1, 1, "=sum('Sheet2'r1c[1]:r_c[1])", nullptr},
    {"SUM(A1)", 2, 1, "=sum(r[-1]c:r[-1]c)", "SUM(A1:A1)"},
    {"SUM(A1:A1048576)", 1, 1, "=sum(rc:r[1048575]c)", nullptr},
    {"SUM(XFD1)", 1, 1, "=sum(rc[16383]:rc[16383])", "SUM(XFD1:XFD1)"},
    // operators: Tabrix's comparisons bind tighter than its arithmetic, and its "^" and
    // unary minus group differently, so parentheses appear or go
    {"1+2*3", 1, 1, "=1+2*3", nullptr},
    {"(1+2)*3", 1, 1, "=(1+2)*3", nullptr},
    {"A1+1>2", 1, 2, "=(rc[-1]+1)>2", nullptr},
    {"1<2=TRUE", 1, 1, "=(1<2)=1", "1<2=1"},
    {"-2^2", 1, 1, "=(-2)^2", nullptr},
    {"-(2^2)", 1, 1, "=-2^2", nullptr},
    {"2^3^2", 1, 1, "=(2^3)^2", nullptr},
    {"2^(3^2)", 1, 1, "=2^3^2", nullptr},
    {"8-2-1", 1, 1, "=8-2-1", nullptr},
    {"8-(2-1)", 1, 1, "=8-(2-1)", nullptr},
    {"2*-3", 1, 1, "=2*-3", nullptr},
    {"2^-1", 1, 1, "=2^(-1)", "2^-1"},
    {"+A1", 1, 2, "=rc[-1]", "A1"},
    {"50%", 1, 1, "=50/100", "50/100"},
    {"1<>2", 1, 1, "=1<>2", nullptr},
    {"1>=2", 1, 1, "=1>=2", nullptr},
    {"A1<=-1", 1, 2, "=rc[-1]<=(-1)", nullptr},
    {"1.5E+3+.25", 1, 1, "=1500+0.25", "1500+0.25"},
    {"TRUE+FALSE", 1, 1, "=1+0", "1+0"},
    // functions kept by name, with their arguments matched to the table's shapes
    {"ABS(-A1)", 1, 2, "=abs(-rc[-1])", nullptr},
    {"PI()", 1, 1, "=pi()", nullptr},
    {"IF(A1>0,1,2)", 1, 2, "=if(rc[-1]>0,1,2)", nullptr},
    {"IF(A1,1)", 1, 2, "=if(rc[-1],1,0)", "IF(A1,1,0)"},
    {"DATE(2024,1,31)+TIME(12,0,0)", 1, 1, "=date(2024,1,31)+time(12,0,0)", nullptr},
    {"AVERAGE(A1:A3)/MAX(B1:B3)", 1, 3, "=average(rc[-2]:r[2]c[-2])/max(rc[-1]:r[2]c[-1])",
     nullptr},
    {"LARGE($A$1:$A$9,2)", 1, 2, "=large(r1c1:r9c1,2)", nullptr},
    {"RANK(A1,$A$1:$A$9)", 1, 2, "=rank(rc[-1],r1c1:r9c1,0)", "RANK(A1,$A$1:$A$9,0)"},
    {"RANK(A1,$A$1:$A$9,1)", 1, 2, "=rank(rc[-1],r1c1:r9c1,1)", nullptr},
    {"WEEKDAY(A1,1)", 1, 2, "=weekday(rc[-1])", "WEEKDAY(A1)"},
    {"_xlfn.STDEV.S(A1:A3)", 1, 2, "=stdev(rc[-1]:r[2]c[-1])", "STDEV(A1:A3)"},
    {"ROUND(A1,2)+ROUNDUP(A1,0)", 1, 2, "=round(rc[-1],2)+roundup(rc[-1],0)", nullptr},
    {"LOG(100)+LOG10(A1)", 1, 2, "=log(100,10)+log10(rc[-1])", "LOG(100,10)+LOG10(A1)"},
    {"MATCH(3,A1:A5)", 1, 2, "=match(3,rc[-1]:r[4]c[-1],1)", "MATCH(3,A1:A5,1)"},
    {"INDEX($A$1:$C$3,2,3)", 1, 5, "=index(r1c1:r3c3,2,3)", nullptr},
    {"SUMPRODUCT(A1:A3,B1:B3)", 1, 3, "=sumproduct(rc[-2]:r[2]c[-2],rc[-1]:r[2]c[-1])", nullptr},
    {"NPV(0.1,A1:A3)+IRR(A1:A3)", 1, 2, "=npv(0.1,rc[-1]:r[2]c[-1])+irr(rc[-1]:r[2]c[-1])",
     nullptr},
    {"PMT(0.05/12,360,200000)", 1, 1, "=pmt(0.05/12,360,200000)", nullptr},
    {"AND(A1>0,NOT(B1))", 1, 3, "=and(rc[-2]>0,not(rc[-1]))", nullptr},
    {"EDATE(A1,1)+NETWORKDAYS(A1,B1)", 1, 3, "=edate(rc[-2],1)+networkdays(rc[-2],rc[-1])",
     nullptr},
    {"HLOOKUP(3,A1:C2,2,TRUE)", 1, 5, "=hlookup(3,rc[-4]:r[1]c[-2],2)", "HLOOKUP(3,A1:C2,2)"},
    {"AVERAGEIF(A1:A5,\">1\")", 1, 2, "=averageif(rc[-1]:r[4]c[-1],\">\",1)", nullptr},
    {"OFFSET(A1,1,2)", 1, 5, "=offset(#rc[-4],1,2)", nullptr},
    // functions whose conventions differ are rewritten
    {"COUNTIF(A1:A5,\">=3\")", 1, 2, "=countif(rc[-1]:r[4]c[-1],\">=\",3)", nullptr},
    {"COUNTIF(A1:A5,3)", 1, 2, "=countif(rc[-1]:r[4]c[-1],\"=\",3)", "COUNTIF(A1:A5,\"=3\")"},
    {"COUNTIF(A1:A5,\"<>\"&B1)", 1, 3, "=countif(rc[-2]:r[4]c[-2],\"<>\",rc[-1])", nullptr},
    {"COUNTIF(A1:A5,\"<-2.5\")", 1, 2, "=countif(rc[-1]:r[4]c[-1],\"<\",-2.5)", nullptr},
    {"SUMIF(A1:A3,\">1\",B1:B3)", 1, 3, "=sumif(rc[-2]:r[2]c[-2],\">\",1,#r1c2)",
     "SUMIF(A1:A3,\">1\",$B$1:$B$3)"},
    {"SUMIF($A$1:$A$3,\"=2\")", 1, 3, "=sumif(r1c1:r3c1,\"=\",2,#r1c1)", nullptr},
    {"VLOOKUP(3,$A$1:$C$5,3,FALSE)", 1, 5, "=vlookup(3,r1c1:r5c1,2)", "VLOOKUP(3,$A$1:$C$5,3,0)"},
    {"VLOOKUP(D1,A1:B5,2,0)", 1, 5, "=vlookup(rc[-1],rc[-4]:r[4]c[-4],1)", nullptr},
    {"VLOOKUP(D1,A1:B5,2,FALSE())", 1, 5, "=vlookup(rc[-1],rc[-4]:r[4]c[-4],1)",
     "VLOOKUP(D1,A1:B5,2,0)"},
    {"MOD(A1,3)", 1, 2, "=rc[-1]-3*floor(rc[-1]/3)", "A1-3*INT(A1/3)"},
    {"INT(A1)", 1, 2, "=floor(rc[-1])", nullptr},
    {"TRUNC(A1)", 1, 2, "=trunc(rc[-1],0)", "TRUNC(A1,0)"},
    {"CEILING(A1,1)", 1, 2, "=ceil(rc[-1])", "-INT(-A1)"},
    {"FLOOR(A1,1)", 1, 2, "=floor(rc[-1])", "INT(A1)"},
};

// Where a function counts differently, the translation adjusts its arguments.
// VLOOKUP(3,$A$1:$C$5,3,FALSE) becomes a search in r1c1:r5c1 with an offset of 2, since column 3
// lies two to the right of the first, and the way back widens the range to column C again.
TEST(FormulaA1, XlsxBothWays) {
    for (const Case &c : XLSX_CASES) {
        if (c.r1c1 == nullptr) {
            continue;
        }
        const FormulaA1Result in = formula_from_a1(c.a1, FORMULA_A1_XLSX, c.row, c.col);
        // Prints the detail on failure, which can name the part that could not be translated.
        EXPECT_EQ(in.status, FORMULA_A1_OK) << c.a1 << " " << in.detail;
        EXPECT_EQ(in.text, c.r1c1) << c.a1;
        // Starts from the table's r1c1 text and not from the result above, so a fault in one
        // direction doesn't show up as a failure of the other.
        const FormulaA1Result out = formula_to_a1(c.r1c1, FORMULA_A1_XLSX, c.row, c.col);
        EXPECT_EQ(out.status, FORMULA_A1_OK) << c.r1c1 << " " << out.detail;
        // Some formulas don't return to their first form, because defaults are filled in or a
        // single cell becomes a range: SUM(A1) comes back as SUM(A1:A1).
        EXPECT_EQ(out.text, c.back != nullptr ? c.back : c.a1) << c.r1c1;
    }
}

// The equals sign may be missing or present in either direction, and letter case and spaces around
// a colon don't matter. The results are always in one spelling: small letters for Tabrix, capitals
// for A1.
TEST(FormulaA1, LeadingEqualsAndSpacesAreRead) {
    EXPECT_EQ(formula_from_a1("=SUM( A1 : B2 )", FORMULA_A1_XLSX, 1, 1).text, "=sum(rc:r[1]c[1])");
    EXPECT_EQ(formula_from_a1("=sum(a1:b2)", FORMULA_A1_XLSX, 1, 1).text, "=sum(rc:r[1]c[1])");
    EXPECT_EQ(formula_to_a1("sum(r1c1:r2c2)", FORMULA_A1_XLSX, 1, 1).text, "SUM($A$1:$B$2)");
    EXPECT_EQ(formula_to_a1("=SUM( R1C1 : R2C2 )", FORMULA_A1_XLSX, 1, 1).text, "SUM($A$1:$B$2)");
}

// ODS puts references in brackets with a dot before the cell, separates arguments with semicolons
// and starts with "of:=". TRUE() and FALSE() turn into 1 and 0 and stay numbers on the way back.
const Case ODS_CASES[] = {
    {"of:=SUM([.A1:.B3])", 4, 1, "=sum(r[-3]c:r[-1]c[1])", nullptr},
    {"of:=[.$A$1]+[.B1]", 1, 1, "=r1c1+rc[1]", nullptr},
    {"of:=[$Sheet2.A1]", 1, 1, "='Sheet2'rc", nullptr},
    {"of:=SUM([$'My sheet'.A1:.B2])", 1, 1, "=sum('My sheet'rc:r[1]c[1])", nullptr},
    {"of:=SUM([.A:.A])", 1, 2, "=sum(r1c[-1]:r_c[-1])", nullptr},
    {"of:=SUM([.$3:.$4])", 1, 1, "=sum(r3c1:r4c_)", nullptr},
    {"of:=IF([.A1]>0;1;2)", 1, 2, "=if(rc[-1]>0,1,2)", nullptr},
    {"of:=COUNTIF([.A1:.A5];\">=3\")", 1, 2, "=countif(rc[-1]:r[4]c[-1],\">=\",3)", nullptr},
    {"of:=TRUE()+FALSE()", 1, 1, "=1+0", "of:=1+0"},
    {"of:=-2^2", 1, 1, "=(-2)^2", nullptr},
};

// Uses the same two checks as the XLSX table, so differences between the dialects are confined to
// the a1 and back columns.
TEST(FormulaA1, OdsBothWays) {
    for (const Case &c : ODS_CASES) {
        const FormulaA1Result in = formula_from_a1(c.a1, FORMULA_A1_ODS, c.row, c.col);
        EXPECT_EQ(in.status, FORMULA_A1_OK) << c.a1 << " " << in.detail;
        EXPECT_EQ(in.text, c.r1c1) << c.a1;
        const FormulaA1Result out = formula_to_a1(c.r1c1, FORMULA_A1_ODS, c.row, c.col);
        EXPECT_EQ(out.status, FORMULA_A1_OK) << c.r1c1 << " " << out.detail;
        EXPECT_EQ(out.text, c.back != nullptr ? c.back : c.a1) << c.r1c1;
    }
}

// Pairs a formula with the status it must fail with; the reason for a refusal is part of what is
// tested.
struct Refusal {
    const char *text;
    int status;
};

TEST(FormulaA1, A1FormulasTabrixCannotExpress) {
    // The statuses draw a line between a function without a counterpart and a known one whose
    // arguments don't fit: CEILING is translated with a step of 1 but refused with a step of 5.
    // VLOOKUP needs its fourth argument to ask for an exact match, so leaving it out or passing
    // TRUE is refused as well.
    const Refusal cases[] = {
        {"CONCATENATE(A1,B1)", FORMULA_A1_FUNCTION},
        {"NOSUCH(1)", FORMULA_A1_FUNCTION},
        {"ISBLANK(A1)", FORMULA_A1_FUNCTION},
        {"LOG2(8)", FORMULA_A1_FUNCTION},
        {"HLOOKUP(3,A1:C2,2,FALSE)", FORMULA_A1_SHAPE},
        {"INDEX(A1:C3,2)", FORMULA_A1_SHAPE},
        {"AVERAGEIF(A1:A5,\">1\",B1:B5)", FORMULA_A1_SHAPE},
        {"PERCENTRANK(A1:A4,2)", FORMULA_A1_FUNCTION},
        {"A1&B1", FORMULA_A1_OPERATOR},
        {"\"text\"", FORMULA_A1_OPERATOR},
        {"IF(A1,\"yes\",\"no\")", FORMULA_A1_OPERATOR},
        {"{1,2,3}", FORMULA_A1_OPERATOR},
        {"#DIV/0!", FORMULA_A1_OPERATOR},
        {"MyName*2", FORMULA_A1_OPERATOR},
        {"A1:B2", FORMULA_A1_OPERATOR},
        {"SUM(Sheet1:Sheet3!A1)", FORMULA_A1_OPERATOR},
        {"SUM(Sheet1!A1:Sheet2!B2)", FORMULA_A1_OPERATOR},
        {"[1]Sheet1!A1", FORMULA_A1_OPERATOR},
        {"SUM(A1:A3,B1)", FORMULA_A1_SHAPE},
        {"SUM(1)", FORMULA_A1_SHAPE},
        {"ABS(A1:A2)", FORMULA_A1_SHAPE},
        {"IF(A1,,2)", FORMULA_A1_SHAPE},
        {"VLOOKUP(3,A1:B5,2)", FORMULA_A1_SHAPE},
        {"VLOOKUP(3,A1:B5,2,TRUE)", FORMULA_A1_SHAPE},
        {"COUNTIF(A1:A5,\"apples\")", FORMULA_A1_SHAPE},
        {"COUNTIF(A1:A5,\">a*\")", FORMULA_A1_SHAPE},
        {"CEILING(A1,5)", FORMULA_A1_SHAPE},
        {"WEEKDAY(A1,2)", FORMULA_A1_SHAPE},
        {"SUM(A1:B2", FORMULA_A1_SYNTAX},
        {"1+", FORMULA_A1_SYNTAX},
        {"1 2", FORMULA_A1_SYNTAX},
        {"A1048577000", FORMULA_A1_REFERENCE},
    };
    for (const Refusal &c : cases) {
        const FormulaA1Result r = formula_from_a1(c.text, FORMULA_A1_XLSX, 1, 1);
        EXPECT_EQ(r.status, c.status) << c.text << " gave " << r.text << " " << r.detail;
        // A refused formula must leave no partial text that a caller could store by mistake.
        EXPECT_TRUE(r.text.empty()) << c.text;
    }
    // The detail holds the name of the function, so a message can say which one is not supported.
    EXPECT_EQ(formula_from_a1("CONCATENATE(A1)", FORMULA_A1_XLSX, 1, 1).detail, "CONCATENATE");
    EXPECT_EQ(formula_from_a1("of:=[.#REF!]", FORMULA_A1_ODS, 1, 1).status, FORMULA_A1_REFERENCE);
}

TEST(FormulaA1, TabrixFormulasA1CannotExpress) {
    // The A1 grid ends at row 1048576 and column 16384, so the first two cases lie one step
    // outside it, while Tabrix's own sheets go further.
    const Refusal cases[] = {
        {"=r1048577c1", FORMULA_A1_REFERENCE},
        {"=r1c16385", FORMULA_A1_REFERENCE},
        {"=r[-1]c", FORMULA_A1_REFERENCE},               // row 0 from row 1
        {"=sum(r1c1:r2000000c1)", FORMULA_A1_REFERENCE}, // neither in the grid nor a column
        {"=rgb(1,2,3)", FORMULA_A1_FUNCTION},
        {"=strvlookup(#r1c1,r1c2:r9c2,1)", FORMULA_A1_FUNCTION},
        {"=percentrank(r1c1:r4c1,2)", FORMULA_A1_FUNCTION},
        {"=foo(1)", FORMULA_A1_FUNCTION},
        {"=sum(1)", FORMULA_A1_SHAPE},
        {"=vlookup(3,r1c1:r5c2,1)", FORMULA_A1_SHAPE}, // searched in both columns
        {"=vlookup(3,r1c1:r5c1,r1c9)", FORMULA_A1_SHAPE},
        {"=inf", FORMULA_A1_OPERATOR},
        {"=1+", FORMULA_A1_SYNTAX},
        {"=(1", FORMULA_A1_SYNTAX},
        {"=sum(r1c1:'S'r2c2)", FORMULA_A1_SYNTAX},
    };
    for (const Refusal &c : cases) {
        // The holding cell is r1c1, which is why a reference one row up has nowhere to go.
        const FormulaA1Result r = formula_to_a1(c.text, FORMULA_A1_XLSX, 1, 1);
        EXPECT_EQ(r.status, c.status) << c.text << " gave " << r.text << " " << r.detail;
        EXPECT_TRUE(r.text.empty()) << c.text;
    }
}

// Some Tabrix functions have no A1 function with the same result and are spelled out. The two MODs
// differ for negative numbers: truncating gives -7 - 3 * -2 = -1, while MOD(-7,3) in A1 is 2.
TEST(FormulaA1, TabrixOnlyFunctionsBecomeEquivalentExpressions) {
    EXPECT_EQ(formula_to_a1("=mod(r1c1,3)", FORMULA_A1_XLSX, 1, 2).text, "$A$1-3*TRUNC($A$1/3)");
    EXPECT_EQ(formula_to_a1("=frac(r1c1)", FORMULA_A1_ODS, 1, 2).text,
              "of:=[.$A$1]-TRUNC([.$A$1])");
    // Tabrix counts the result column as an offset from the searched one, so 0 becomes column 1.
    // The added last argument 0 asks for an exact match, which is how Tabrix searches.
    EXPECT_EQ(formula_to_a1("=vlookup(r1c4,r1c1:r9c1,0)", FORMULA_A1_XLSX, 1, 5).text,
              "VLOOKUP($D$1,$A$1:$A$9,1,0)");
    // sumif's target keeps its numbers as written, whatever its marks say
    EXPECT_EQ(formula_to_a1("=sumif(r1c1:r3c1,\">\",1,#r[1]c[2])", FORMULA_A1_XLSX, 5, 5).text,
              "SUMIF($A$1:$A$3,\">1\",$B$1:$B$3)");
    // A limit that is not a plain number can't stand inside the quoted condition, so it is joined
    // on with &. No parentheses are needed, as * binds tighter than & in A1.
    EXPECT_EQ(formula_to_a1("=countif(r1c1:r3c1,\">\",r1c2*2)", FORMULA_A1_XLSX, 5, 5).text,
              "COUNTIF($A$1:$A$3,\">\"&$B$1*2)");
}

// The value an A1 formula has by that grammar's rules must be the value of its translation
// in Tabrix, and a Tabrix formula must keep its value through A1 and back: each side's
// precedence and associativity are checked against Tabrix's own evaluator.
class FormulaA1Values : public BookFixture {};

// Skips a leading equals sign, because the evaluator takes the bare expression. A formula that
// fails is reported here with its error and position, and its value is still returned, so the
// caller's comparison runs as well.
double evaluate(Sheet *sheet, const std::string &text) {
    FormulaResult r =
        formula_evaluate(sheet, 1, 1, text.c_str() + (text[0] == '=' ? 1 : 0), nullptr);
    EXPECT_EQ(r.flags & FORMULA_FLAG_FAILED, 0) << text << " Err:" << r.error << "," << r.position;
    return r.value;
}

TEST_F(FormulaA1Values, PrecedenceKeepsTheValue) {
    Sheet *sheet = add_sheet("Sheet 1");
    struct Valued {
        const char *a1;
        double value; // by the A1 grammar: unary minus before ^, ^ left to right, comparisons last
    };
    // The expected values follow A1's rules, not Tabrix's. In 2-3*-2^2 the minus sign binds first,
    // so (-2)^2 is 4, times 3 is 12, and 2 - 12 gives -10. In 2^-1^2 the powers go from left to
    // right: 0.5 squared is 0.25.
    const Valued a1_cases[] = {
        {"-2^2", 4},
        {"2^3^2", 64},
        {"1+2>2", 1},
        {"2*3>5", 1},
        {"-1<2", 1},
        {"1<2=TRUE", 1},
        {"8-2-1", 5},
        {"2-3*-2^2", -10},
        {"10%*3", 0.3},
        {"-(3-5)^2", 4},
        {"2^-1^2", 0.25},
        {"1+1=2+0", 1},
        {"(1<2)+(3>4)", 1},
        {"MOD(-7,3)", 2},
        {"INT(-1.5)", -2},
        {"TRUNC(-1.5)", -1},
        {"CEILING(-2.5,1)", -2},
    };
    for (const Valued &c : a1_cases) {
        const FormulaA1Result r = formula_from_a1(c.a1, FORMULA_A1_XLSX, 1, 1);
        // A fatal check, since a refused formula has an empty text and nothing to evaluate.
        ASSERT_EQ(r.status, FORMULA_A1_OK) << c.a1;
        EXPECT_DOUBLE_EQ(evaluate(sheet, r.text), c.value) << c.a1 << " -> " << r.text;
    }
    // These go the other way and mean something else in Tabrix: comparisons bind before
    // arithmetic, so 1+2<3 is 1 + (2<3) = 2, and -2^2 is -(2^2) = -4.
    const char *tabrix_cases[] = {
        "=1+2<3",
        "=2*3>1",
        "=-2^2",
        "=-1<2",
        "=2^3^2",
        "=1<2=1",
        "=8-2-1",
        "=2^-1",
        "=-3^2*-2",
        "=1<-2+3",
        "=(1+2)*3",
        "=2-(3-4)",
        "=-(1+2)^2",
        "=1< =2",
        "=mod(-7,3)+frac(-1.5)",
        "=ceil(-2.5)+floor(-2.5)+int(-2.5)",
        "=if(1>2,3,4)^2",
        "=-1^2<0",
    };
    for (const char *t : tabrix_cases) {
        const FormulaA1Result out = formula_to_a1(t, FORMULA_A1_XLSX, 1, 1);
        ASSERT_EQ(out.status, FORMULA_A1_OK) << t << " " << out.detail;
        const FormulaA1Result back = formula_from_a1(out.text.c_str(), FORMULA_A1_XLSX, 1, 1);
        ASSERT_EQ(back.status, FORMULA_A1_OK) << out.text << " " << back.detail;
        // Compares values and not texts, because the way through A1 may rewrite a formula, as it
        // does with mod and frac.
        EXPECT_DOUBLE_EQ(evaluate(sheet, back.text), evaluate(sheet, t))
            << t << " -> " << out.text << " -> " << back.text;
    }
}

TEST(FormulaA1, HostileTextFailsCleanly) {
    // The parentheses are never closed, so a syntax error is the right answer however far the
    // reader gets.
    std::string deep(5000, '(');
    deep += "1";
    EXPECT_EQ(formula_from_a1(deep.c_str(), FORMULA_A1_XLSX, 1, 1).status, FORMULA_A1_SYNTAX);
    // No bracket is missing here; the length of the chain of signs is itself the reason for the
    // refusal.
    std::string deep_r1c1 = "=" + std::string(5000, '-') + "1";
    EXPECT_EQ(formula_to_a1(deep_r1c1.c_str(), FORMULA_A1_ODS, 1, 1).status, FORMULA_A1_SYNTAX);
    // A null text is answered with a status like other unreadable input, so callers need no check
    // of their own for it.
    EXPECT_EQ(formula_from_a1(nullptr, FORMULA_A1_XLSX, 1, 1).status, FORMULA_A1_SYNTAX);
    EXPECT_EQ(formula_from_a1("\"unterminated", FORMULA_A1_XLSX, 1, 1).status, FORMULA_A1_SYNTAX);
    EXPECT_EQ(formula_from_a1("of:=[.A1", FORMULA_A1_ODS, 1, 1).status, FORMULA_A1_SYNTAX);
}

} // namespace

// A chain of right-grouping operators that A1 can only write with parentheses nested
// deeper than its reader takes (found by the fuzzer): the translation either fails or
// reads back, never writes a formula nothing can read.
TEST(FormulaA1, DeepChainsTranslateOnlyWhenTheyReadBack) {
    // TABRIX_TEST_DATA is a string literal set by the build, which the compiler joins with the
    // file name after it.
    std::FILE *f = std::fopen(TABRIX_TEST_DATA "/deep_r1c1_chain.txt", "r");
    ASSERT_NE(f, nullptr);
    char buf[1024] = {};
    // Reads at most 1023 bytes, so the sample has to stay shorter than that or its end would be
    // cut off.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string text(buf, n);
    // The line break at the end of the file is not part of the formula.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (FormulaA1Dialect d : {FORMULA_A1_XLSX, FORMULA_A1_ODS}) {
        const FormulaA1Result out = formula_to_a1(text.c_str(), d, 1, 1);
        // Both outcomes are allowed, as the depth a dialect can write is not fixed here. What must
        // hold is that a translation reported as good can be read again by the same dialect.
        if (out.status == FORMULA_A1_OK) {
            EXPECT_EQ(formula_from_a1(out.text.c_str(), d, 1, 1).status, FORMULA_A1_OK);
        } else {
            EXPECT_EQ(out.status, FORMULA_A1_SYNTAX);
            // As with other refusals, no half-written formula may remain.
            EXPECT_TRUE(out.text.empty());
        }
    }
}
