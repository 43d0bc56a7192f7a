// Translation of formula text between Tabrix's R1C1 form ("=sum(r1c1:r[2]c2)") and the A1
// forms of other spreadsheets: the XLSX form ("=SUM(A1:$B3)", "Sheet2!A1", "'My sheet'!A:A")
// and the ODS form ("of:=SUM([.A1:.$B3])", "[$'My sheet'.A1]"). The text is parsed into a
// small expression tree and printed again in the other grammar, so operator precedence,
// associativity and function argument conventions are rewritten where they differ (Tabrix's
// comparisons bind tighter than its arithmetic; an A1 "^" is left-associative; VLOOKUP's
// column index counts from 1; criteria such as ">=3" are split into operator and number).
// Function names are mapped through one table; a Tabrix name is used only when the function
// table has it with the argument shape the mapping expects.
#pragma once

#include <string>

// The A1 dialect of the other side.
enum FormulaA1Dialect {
    FORMULA_A1_XLSX = 0, // "=SUM(A1:B3)", sheets as Sheet1!A1, separator ","
    FORMULA_A1_ODS = 1,  // "of:=SUM([.A1:.B3])", sheets as [$Sheet1.A1], separator ";"
};

// Why a formula could not be translated (FormulaA1Result::status).
enum FormulaA1Status {
    FORMULA_A1_OK = 0,
    FORMULA_A1_SYNTAX = 1,    // the text does not read as a formula of its grammar
    FORMULA_A1_FUNCTION = 2,  // a function the other side does not have
    FORMULA_A1_OPERATOR = 3,  // an operator or operand the other side lacks (&, %, text, arrays,
                              // names, error literals, unions, 3-D references, ...)
    FORMULA_A1_SHAPE = 4,     // a function's arguments differ in number or kind from the
                              // other side's function
    FORMULA_A1_REFERENCE = 5, // a reference that falls outside the other side's grid
};

struct FormulaA1Result {
    int status = FORMULA_A1_OK; // FORMULA_A1_*
    std::string text;           // the translation when status is FORMULA_A1_OK, else empty
    std::string detail;         // for a failure: the function name or token that stopped it;
                                // "memory" (with FORMULA_A1_SYNTAX) when memory ran out
};

// Translates an A1 formula of dialect, held by the cell at (row, col) (1-based), into a
// Tabrix formula beginning with "=". The text may start with "=" (XLSX stores it without),
// and for ODS with a namespace prefix such as "of:=". Relative A1 parts become offsets
// from (row, col); "$" parts become absolute numbers; whole columns and rows become ranges
// from row or column 1 to the last one (r_ and c_).
FormulaA1Result formula_from_a1(const char *text, FormulaA1Dialect dialect, int row, int col);

// Translates a Tabrix formula (with or without its leading "=") held by the cell at
// (row, col) into dialect: XLSX text without the leading "=" (as its cells store it), ODS
// text with the "of:=" prefix. References that resolve outside 1 ... 1,048,576 rows or
// 1 ... 16,384 columns fail with FORMULA_A1_REFERENCE, except a range running to the last
// row or column, which becomes a whole column or row.
FormulaA1Result formula_to_a1(const char *text, FormulaA1Dialect dialect, int row, int col);

// The status as a short phrase for messages ("unknown function", ...).
const char *formula_a1_status_text(int status);
