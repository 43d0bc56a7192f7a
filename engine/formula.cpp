// Stand-in evaluator until the real parser lands: accepts every formula with value 0.
#include "engine/formula.h"

FormulaResult formula_evaluate(Sheet *sheet, int row, int col, const char *text, Cell *cell) {
    (void)text;
    FormulaResult r{};
    r.sheet = sheet;
    r.cell = cell;
    r.row = row;
    r.col = col;
    return r;
}
