// Formula translation between R1C1 and A1. Both directions parse into one small tree
// (resolved positions with their absolute marks, operators, calls), rewrite the calls through
// the function map, and print in the other grammar with the parentheses its precedence needs.
#include "engine/formula_a1.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>
#include <vector>

#include "engine/cell_ref.h"
#include "engine/function_table.h"
#include "kit/text_util.h"

namespace {

// Carries a formula from one grammar to the other as a small tree that is parsed, rewritten and
// printed. formula_from_a1 runs A1Parser, to_r1c1 and R1C1Printer; formula_to_a1 runs R1C1Parser,
// to_a1 and A1Printer. The parsers store references as resolved positions, so the tree does not
// depend on the notation it came from, and each printer adds parentheses from the strengths of its
// own grammar. A construct with no form on the other side is thrown as a Fail from wherever it is
// found, and guarded turns that into a status for the caller.
constexpr int LAST = 1000000000; // the last row or column of a sheet (written r_ and c_)
constexpr int A1_ROWS = 1048576;
constexpr int A1_COLS = 16384;
constexpr int MAX_DEPTH = 200; // nesting beyond this is refused rather than recursed into

// Thrown by fail and caught in guarded, so the recursive parsers and rewriters need no error
// returns. The detail is a short hint, such as the word, the function name or the missing
// character at which the translation stopped.
struct Fail {
    int status;
    std::string detail;
};

[[noreturn]] void fail(int status, std::string detail = std::string()) {
    throw Fail{status, std::move(detail)};
}

// A reference corner: the resolved position and whether each part is absolute.
struct Ref {
    bool has_sheet = false;
    std::string sheet;
    // Resolved sheet positions counted from 1. A 0 from read_corner means that part was not
    // written, as the row of a lone column "B"; whole_lines replaces it before the range leaves
    // the parser.
    int row = 0;
    int col = 0;
    bool row_abs = false;
    bool col_abs = false;
    CellRef raw{}; // as written, for R1C1 cell targets whose marks the caller does not apply
};

// K_RANGE and K_TARGET survive only as call arguments: to_r1c1 and to_a1 refuse either one as an
// operand or as the whole formula, and the code that builds argument lists deals with them before
// it recurses.
enum Kind { K_NUM, K_STR, K_REF, K_RANGE, K_TARGET, K_NEG, K_BIN, K_CALL };

// The order is that of TEXT in op_text, which is indexed by these values; a new operator needs its
// text at the same position there.
enum Op {
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_POW,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_CAT
};

// A node owns its children by value, so copying one copies its whole subtree. The rewriters rely
// on that: they take a const Node, change a copy and leave the parsed tree as it was.
struct Node {
    Kind kind = K_NUM;
    double num = 0;
    std::string text; // string literal, or function name (A1 upper case, R1C1 lower case)
    Op op = OP_ADD;
    Ref a, b; // K_REF and K_TARGET use a; K_RANGE both corners
    std::vector<Node> kids;
};

Node number(double v) {
    Node n;
    n.kind = K_NUM;
    n.num = v;
    return n;
}

Node binary(Op op, Node l, Node r) {
    Node n;
    n.kind = K_BIN;
    n.op = op;
    n.kids.push_back(std::move(l));
    n.kids.push_back(std::move(r));
    return n;
}

Node negate(Node x) {
    Node n;
    n.kind = K_NEG;
    n.kids.push_back(std::move(x));
    return n;
}

Node call(const char *name, std::vector<Node> args) {
    Node n;
    n.kind = K_CALL;
    n.text = name;
    n.kids = std::move(args);
    return n;
}

Node string_node(std::string s) {
    Node n;
    n.kind = K_STR;
    n.text = std::move(s);
    return n;
}

const char *op_text(Op op) {
    static const char *const TEXT[] = {"+",  "-", "*",  "/", "^",  "<",
                                       "<=", ">", ">=", "=", "<>", "&"};
    return TEXT[op];
}

// Uses 15 digits when they read back to the same double, and otherwise 17, which are enough to
// identify a double. So 0.1 stays "0.1", while one third, whose 15 digits read back slightly low,
// is written 0.33333333333333331.
std::string format_number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    if (std::strtod(buffer, nullptr) != v) {
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
    }
    return buffer;
}

// The bound of 1e9 keeps the number small enough to convert to long and add to a column, as the
// VLOOKUP rewrite in a1_call does.
bool is_integer(const Node &n) {
    return n.kind == K_NUM && n.num == std::floor(n.num) && std::fabs(n.num) < 1e9;
}

// ---------------------------------------------------------------------------------------
// A1 side

bool is_word_char(char c) {
    // The dot keeps names such as RANK.EQ and _xlfn.STDEV.S in one word. "$" is not included;
    // read_word adds it for references.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\';
}

// Column letters to a number; 0 when there are none or too many.
int column_number(const std::string &letters) {
    if (letters.empty() || letters.size() > 3) {
        return 0;
    }
    // Base 26 without a zero digit, A being 1 and Z 26: "AB" gives 1 * 26 + 2 = 28. Three letters
    // can reach 18278, so read_corner still has to test the sheet's limit, where XFD is 16384 and
    // fits and XFE is 16385 and does not.
    int n = 0;
    for (char c : letters) {
        n = n * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
    }
    return n;
}

std::string column_letters(int col) {
    std::string s;
    while (col > 0) {
        // Taking 1 off before dividing makes up for the missing zero digit: 28 gives 27 % 26 = 1,
        // a "B", then 27 / 26 = 1, an "A" put in front, so "AB". For 26 the remainder is 25, a
        // "Z", and the quotient 0 ends the loop.
        const int d = (col - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + d));
        col = (col - 1) / 26;
    }
    return s;
}

// What one A1 reference corner can be: a cell, a column alone or a row alone.
enum Corner { CORNER_NONE, CORNER_CELL, CORNER_COLUMN, CORNER_ROW };

// Reads [$]letters[$]digits, [$]letters or [$]digits from all of text.
Corner read_corner(const std::string &text, Ref *ref) {
    // The text is read once from left to right and must be used up. CORNER_NONE leaves ref
    // untouched and lets the caller treat the text as a name, whereas a row outside 1 to 1048576
    // throws, so "A0" ends the translation.
    size_t i = 0;
    bool col_abs = false;
    bool row_abs = false;
    if (i < text.size() && text[i] == '$') {
        col_abs = true;
        i++;
    }
    const size_t letters_at = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        i++;
    }
    const std::string letters = text.substr(letters_at, i - letters_at);
    if (letters.empty()) {
        // A row alone: the "$" read above belongs to the row.
        row_abs = col_abs;
        col_abs = false;
    } else if (i < text.size() && text[i] == '$') {
        row_abs = true;
        i++;
    }
    const size_t digits_at = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        i++;
    }
    const std::string digits = text.substr(digits_at, i - digits_at);
    if (i != text.size() || (letters.empty() && digits.empty())) {
        return CORNER_NONE;
    }
    if (!letters.empty() && digits.empty() && row_abs) {
        return CORNER_NONE; // "A$" is nothing
    }
    int col = 0;
    if (!letters.empty()) {
        col = column_number(letters);
        if (col == 0 || col > A1_COLS) {
            return CORNER_NONE; // a name such as TAX2024, not a cell
        }
    }
    long row = 0;
    if (!digits.empty()) {
        if (digits.size() > 10) {
            fail(FORMULA_A1_REFERENCE, text);
        }
        row = std::strtol(digits.c_str(), nullptr, 10);
        if (row < 1 || row > A1_ROWS) {
            fail(FORMULA_A1_REFERENCE, text);
        }
    }
    ref->col = col;
    ref->row = static_cast<int>(row);
    ref->col_abs = col_abs;
    ref->row_abs = row_abs;
    if (letters.empty()) {
        return CORNER_ROW;
    }
    return digits.empty() ? CORNER_COLUMN : CORNER_CELL;
}

// What both parsers share: the position in the text, white space, and a depth guard.
class Scanner {
protected:
    explicit Scanner(const char *text) : s_(text) {}

    const char *s_;
    size_t pos_ = 0;
    int depth_ = 0;

    void space() {
        while (std::isspace(static_cast<unsigned char>(s_[pos_]))) {
            pos_++;
        }
    }
    // Skips white space first, so pos_ then stands on the character returned. Code that must not
    // pass over a gap, such as the test for "!" after a sheet name, reads s_[pos_] directly.
    char peek() {
        space();
        return s_[pos_];
    }
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        pos_++;
        return true;
    }
    [[noreturn]] void trailing() const {
        fail(FORMULA_A1_SYNTAX, std::string(s_ + pos_, std::min<size_t>(8, strlen(s_ + pos_))));
    }

    // Counts the recursion for as long as the guarded call is running; the 200th nested guard is
    // accepted and the 201st refused. A throw from the constructor skips the destructor and leaves
    // the count one too high, which does not matter because the parser is given up with the
    // failure.
    struct Guard {
        int &d;
        explicit Guard(int &depth) : d(depth) {
            if (++d > MAX_DEPTH) {
                fail(FORMULA_A1_SYNTAX, "nesting");
            }
        }
        ~Guard() { d--; }
    };

    // operand (op operand)* for two left-associative operators of one level.
    template <typename Operand> Node left_fold(char c1, Op op1, char c2, Op op2, Operand operand) {
        // The result so far becomes the left child on each round, so 8-3-2 builds (8-3)-2, which
        // is 3; grouping to the right would give 7.
        Node l = operand();
        for (;;) {
            if (take(c1)) {
                l = binary(op1, std::move(l), operand());
            } else if (take(c2)) {
                l = binary(op2, std::move(l), operand());
            } else {
                return l;
            }
        }
    }
};

// Recursive descent with one method per level, loosest first: comparison, concatenation, additive,
// multiplicative, power, percent, unary, primary. Each asks the next tighter one for its operands.
// R1C1Parser orders its levels differently, with comparisons tighter than arithmetic, so the same
// text can give two different trees.
class A1Parser : public Scanner {
public:
    A1Parser(const char *text, FormulaA1Dialect dialect) : Scanner(text), dialect_(dialect) {}

    Node parse() {
        skip_prefix();
        Node n = comparison();
        space();
        if (s_[pos_] != '\0') {
            trailing();
        }
        return n;
    }

private:
    FormulaA1Dialect dialect_;

    char separator() const { return dialect_ == FORMULA_A1_ODS ? ';' : ','; }

    // "=", "of:=" or any other namespace prefix before "=".
    void skip_prefix() {
        space();
        size_t i = pos_;
        while (std::isalpha(static_cast<unsigned char>(s_[i]))) {
            i++;
        }
        if (i > pos_ && s_[i] == ':' && s_[i + 1] == '=') {
            pos_ = i + 2;
            return;
        }
        if (s_[pos_] == '=') {
            pos_++;
        }
    }

    Node comparison() {
        Guard g(depth_);
        Node l = concatenation();
        for (;;) {
            // The two-character operators are tested before "<" and ">" alone, or "<=" would be
            // taken as "<" with a stray "=" behind it. The loop groups to the left: 1<2<3 is
            // (1<2)<3.
            const char c = peek();
            Op op;
            if (c == '=') {
                op = OP_EQ;
                pos_++;
            } else if (c == '<' && s_[pos_ + 1] == '=') {
                op = OP_LE;
                pos_ += 2;
            } else if (c == '<' && s_[pos_ + 1] == '>') {
                op = OP_NE;
                pos_ += 2;
            } else if (c == '<') {
                op = OP_LT;
                pos_++;
            } else if (c == '>' && s_[pos_ + 1] == '=') {
                op = OP_GE;
                pos_ += 2;
            } else if (c == '>') {
                op = OP_GT;
                pos_++;
            } else {
                return l;
            }
            l = binary(op, std::move(l), concatenation());
        }
    }
    Node concatenation() {
        Node l = additive();
        while (take('&')) {
            l = binary(OP_CAT, std::move(l), additive());
        }
        return l;
    }
    Node additive() {
        return left_fold('+', OP_ADD, '-', OP_SUB, [this]() { return multiplicative(); });
    }
    Node multiplicative() {
        return left_fold('*', OP_MUL, '/', OP_DIV, [this]() { return power(); });
    }
    // Groups to the left: 2^3^2 is (2^3)^2 = 64. R1C1 groups it from the right, so R1C1Printer has
    // to write the parentheses out.
    Node power() {
        Node l = percent();
        while (take('^')) {
            l = binary(OP_POW, std::move(l), percent());
        }
        return l;
    }
    // The sign is read inside, by unary, and each "%" divides by 100: -5% becomes (-5)/100.
    // Because percent binds tighter than "^", 2^50% raises 2 to 50/100.
    Node percent() {
        Node x = unary();
        while (take('%')) {
            x = binary(OP_DIV, std::move(x), number(100));
        }
        return x;
    }
    // A sign binds tighter than "^" in this grammar, so -2^2 is (-2)^2 = 4. A leading "+" adds no
    // node to the tree.
    Node unary() {
        Guard g(depth_);
        if (take('-')) {
            return negate(unary());
        }
        if (take('+')) {
            return unary();
        }
        return primary();
    }

    Node primary() {
        const char c = peek();
        if (c == '(') {
            pos_++;
            Node inner = comparison();
            if (!take(')')) {
                fail(FORMULA_A1_SYNTAX, ")");
            }
            return inner;
        }
        if (c == '"') {
            return string_node(read_string());
        }
        if (c == '{') {
            fail(FORMULA_A1_OPERATOR, "{");
        }
        if (c == '#') {
            fail(FORMULA_A1_OPERATOR, read_while_not(" ,;)"));
        }
        if (c == '[') {
            if (dialect_ != FORMULA_A1_ODS) {
                fail(FORMULA_A1_OPERATOR, "[");
            }
            return range_tail(ods_reference());
        }
        if (c == '\'' && dialect_ == FORMULA_A1_XLSX) {
            std::string sheet = read_quoted('\'');
            if (s_[pos_] != '!') {
                fail(FORMULA_A1_SYNTAX, sheet);
            }
            pos_++;
            return range_tail(xlsx_reference(&sheet));
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            // "3:5" is a range of whole rows, anything else a number.
            if (row_range_ahead()) {
                return range_tail(xlsx_reference(nullptr));
            }
            return number(read_number());
        }
        if (c == '$' || std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '\\') {
            return word();
        }
        if (c == '\0') {
            fail(FORMULA_A1_SYNTAX, "end");
        }
        fail(FORMULA_A1_SYNTAX, std::string(1, c));
    }

    // Looks ahead without moving pos_: digits, a colon, perhaps a "$", and a digit again. "3:5"
    // and "3:$5" qualify, while "3.5" stops at the dot and is left to read_number. White space
    // around the colon is not accepted.
    bool row_range_ahead() const {
        size_t i = pos_;
        while (std::isdigit(static_cast<unsigned char>(s_[i]))) {
            i++;
        }
        if (s_[i] != ':') {
            return false;
        }
        i++;
        if (s_[i] == '$') {
            i++;
        }
        return std::isdigit(static_cast<unsigned char>(s_[i])) != 0;
    }

    double read_number() {
        size_t i = pos_;
        while (std::isdigit(static_cast<unsigned char>(s_[i]))) {
            i++;
        }
        if (s_[i] == '.') {
            i++;
            while (std::isdigit(static_cast<unsigned char>(s_[i]))) {
                i++;
            }
        }
        // An exponent is taken only when a digit follows the "e" or its sign, so "2e" ends the
        // number at 2 and leaves the letter to the caller. The step of 2 passes the "e" and the
        // character behind it, which the condition has already checked.
        if ((s_[i] == 'e' || s_[i] == 'E') &&
            (std::isdigit(static_cast<unsigned char>(s_[i + 1])) ||
             ((s_[i + 1] == '+' || s_[i + 1] == '-') &&
              std::isdigit(static_cast<unsigned char>(s_[i + 2]))))) {
            i += 2;
            while (std::isdigit(static_cast<unsigned char>(s_[i]))) {
                i++;
            }
        }
        const std::string digits(s_ + pos_, i - pos_);
        double v = 0;
        if (text_to_double(digits.c_str(), &v, nullptr, 1) != 0) {
            fail(FORMULA_A1_SYNTAX, digits);
        }
        pos_ = i;
        return v;
    }

    std::string read_string() {
        pos_++; // the opening quote
        std::string out;
        for (;;) {
            const char c = s_[pos_];
            if (c == '\0') {
                fail(FORMULA_A1_SYNTAX, "\"");
            }
            pos_++;
            // A quote followed directly by another stands for one quote in the text: the second is
            // skipped and one is added below, so "a""b" yields a"b. A single quote ends the
            // string.
            if (c == '"') {
                if (s_[pos_] != '"') {
                    return out;
                }
                pos_++;
            }
            out += c;
        }
    }

    // A name in quote characters with doubled quotes inside; the position ends past it.
    std::string read_quoted(char quote) {
        pos_++;
        std::string out;
        for (;;) {
            const char c = s_[pos_];
            if (c == '\0') {
                fail(FORMULA_A1_SYNTAX, std::string(1, quote));
            }
            pos_++;
            if (c == quote) {
                if (s_[pos_] != quote) {
                    return out;
                }
                pos_++;
            }
            out += c;
        }
    }

    std::string read_while_not(const char *stops) {
        const size_t start = pos_;
        while (s_[pos_] != '\0' && std::strchr(stops, s_[pos_]) == nullptr) {
            pos_++;
        }
        return std::string(s_ + start, pos_ - start);
    }

    std::string read_word() {
        const size_t start = pos_;
        while (is_word_char(s_[pos_]) || s_[pos_] == '$') {
            pos_++;
        }
        return std::string(s_ + start, pos_ - start);
    }

    // A function call, a sheet-qualified reference, TRUE/FALSE, a reference, or a name.
    Node word() {
        // The order of the tests matters. A "(" after the word is looked for first because a
        // function name can look like a cell: LOG10 is also column 8509, row 10. A "!" makes the
        // word a sheet name, and only then are TRUE, FALSE and plain references tried.
        const size_t start = pos_;
        const std::string w = read_word();
        size_t after = pos_;
        while (s_[after] == ' ') {
            after++;
        }
        if (s_[after] == '(' && w.find('$') == std::string::npos) {
            pos_ = after + 1;
            return function_call(w);
        }
        if (dialect_ == FORMULA_A1_XLSX && s_[pos_] == '!') {
            pos_++;
            return range_tail(xlsx_reference(&w));
        }
        std::string upper;
        for (char ch : w) {
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (upper == "TRUE" || upper == "FALSE") {
            return number(upper == "TRUE" ? 1 : 0);
        }
        if (dialect_ == FORMULA_A1_XLSX) {
            pos_ = start;
            Ref probe;
            Corner corner = read_corner(w, &probe);
            // A column alone counts as a reference only when ":" follows at once, as in "A:C".
            // Without that condition a defined name of up to three letters, such as "tax", would
            // be read as a column; instead it ends in the failure below.
            if (corner == CORNER_CELL || (corner == CORNER_COLUMN && s_[start + w.size()] == ':')) {
                return range_tail(xlsx_reference(nullptr));
            }
            pos_ = start + w.size();
        }
        fail(FORMULA_A1_OPERATOR, w);
    }

    Node function_call(std::string name) {
        // The longest prefix comes first: if "_xlfn." were tried before it, "_xlfn._xlws.SORT"
        // would keep "_xlws." in its name. The break means that one prefix at most is removed.
        for (const char *prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws."}) {
            const size_t n = std::strlen(prefix);
            if (name.size() > n && strncasecmp(name.c_str(), prefix, n) == 0) {
                name = name.substr(n);
                break;
            }
        }
        for (char &ch : name) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        Guard g(depth_);
        Node n = call(name.c_str(), {});
        if (take(')')) {
            // TRUE() and FALSE() stand for the constants wherever they are written.
            if (name == "TRUE" || name == "FALSE") {
                return number(name == "TRUE" ? 1 : 0);
            }
            return n;
        }
        for (;;) {
            const char c = peek();
            // Tested before an argument is read, so IF(a,,b) and a separator right before the ")"
            // are reported as a wrong shape and not as a syntax error.
            if (c == separator() || c == ')') {
                fail(FORMULA_A1_SHAPE, name); // an empty argument
            }
            n.kids.push_back(comparison());
            if (take(')')) {
                return n;
            }
            if (!take(separator())) {
                fail(FORMULA_A1_SYNTAX, name);
            }
        }
    }

    // One XLSX corner (cell, column or row) after an optional sheet already read.
    Node xlsx_reference(const std::string *sheet) {
        // Reads a single cell and leaves a ":" after it to range_tail, but reads both ends of a
        // whole-column or whole-row range itself, since "A" or "3" is no reference without its
        // partner.
        space();
        const size_t start = pos_;
        const std::string w = read_word();
        Node n;
        n.kind = K_REF;
        Corner corner = read_corner(w, &n.a);
        if (corner == CORNER_NONE) {
            pos_ = start;
            fail(FORMULA_A1_SYNTAX, w);
        }
        if (sheet != nullptr) {
            n.a.has_sheet = true;
            n.a.sheet = *sheet;
        }
        if (corner == CORNER_CELL) {
            return n;
        }
        // A column or row alone only starts a range of whole columns or rows.
        if (s_[pos_] != ':') {
            fail(FORMULA_A1_SYNTAX, w);
        }
        pos_++;
        const std::string w2 = read_word();
        Ref second;
        if (read_corner(w2, &second) != corner) {
            fail(FORMULA_A1_SYNTAX, w2);
        }
        n.kind = K_RANGE;
        n.b = second;
        whole_lines(&n, corner);
        return n;
    }

    // Columns alone run over every row, rows alone over every column.
    static void whole_lines(Node *n, Corner corner) {
        // Marking the filled-in parts absolute lets R1C1Printer write them as r1 and r_, and lets
        // A1Printer recognise the pair and print "A:C" again.
        if (corner == CORNER_COLUMN) {
            n->a.row = 1;
            n->b.row = LAST;
            n->a.row_abs = n->b.row_abs = true;
        } else if (corner == CORNER_ROW) {
            n->a.col = 1;
            n->b.col = LAST;
            n->a.col_abs = n->b.col_abs = true;
        }
    }

    // "[.A1]", "[$Sheet1.A1:.B2]", "['My sheet'.A:.A]"
    Node ods_reference() {
        pos_++; // "["
        Node n;
        n.kind = K_REF;
        Corner first = ods_corner(&n.a);
        // Both corners stand inside one pair of brackets, and the second may repeat the first
        // one's sheet. A different sheet is refused; a repeated one is dropped, because a range
        // carries its sheet in the first corner alone.
        if (s_[pos_] == ':') {
            pos_++;
            Corner second = ods_corner(&n.b);
            if (second != first) {
                fail(FORMULA_A1_SYNTAX, "]");
            }
            if (n.b.has_sheet && (!n.a.has_sheet || n.b.sheet != n.a.sheet)) {
                fail(FORMULA_A1_OPERATOR, n.b.sheet);
            }
            n.b.has_sheet = false;
            n.kind = K_RANGE;
            whole_lines(&n, first);
        } else if (first != CORNER_CELL) {
            fail(FORMULA_A1_SYNTAX, "]");
        }
        if (s_[pos_] != ']') {
            fail(FORMULA_A1_SYNTAX, "]");
        }
        pos_++;
        return n;
    }

    Corner ods_corner(Ref *ref) {
        // A "$" before the sheet name marks the sheet as absolute, which the tree does not record,
        // so it is passed over. A corner that starts with "." has no sheet of its own.
        if (s_[pos_] == '$') {
            pos_++;
        }
        if (s_[pos_] == '\'') {
            ref->sheet = read_quoted('\'');
            ref->has_sheet = true;
        } else if (s_[pos_] != '.') {
            ref->sheet = read_while_not(".]:");
            ref->has_sheet = true;
        }
        if (s_[pos_] != '.') {
            fail(FORMULA_A1_REFERENCE, read_while_not("]"));
        }
        pos_++;
        const std::string w = read_while_not(":]");
        Ref corner;
        Corner kind = read_corner(w, &corner);
        if (kind == CORNER_NONE) {
            fail(FORMULA_A1_REFERENCE, w);
        }
        ref->row = corner.row;
        ref->col = corner.col;
        ref->row_abs = corner.row_abs;
        ref->col_abs = corner.col_abs;
        return kind;
    }

    // reference ":" reference written with the range operator between two references.
    Node range_tail(Node first) {
        if (first.kind != K_REF || peek() != ':') {
            return first;
        }
        pos_++;
        space();
        Node second;
        if (s_[pos_] == '[' && dialect_ == FORMULA_A1_ODS) {
            second = ods_reference();
        } else if (s_[pos_] == '\'' && dialect_ == FORMULA_A1_XLSX) {
            std::string sheet = read_quoted('\'');
            if (s_[pos_] != '!') {
                fail(FORMULA_A1_SYNTAX, sheet);
            }
            pos_++;
            second = xlsx_reference(&sheet);
        } else if (dialect_ == FORMULA_A1_XLSX) {
            // The word after ":" may be a sheet name or the corner itself, and only a "!" tells
            // them apart. It is read once to look and, when no "!" follows, read again from start
            // as a corner.
            const size_t start = pos_;
            const std::string w = read_word();
            if (s_[pos_] == '!') {
                pos_++;
                second = xlsx_reference(&w);
            } else {
                pos_ = start;
                second = xlsx_reference(nullptr);
            }
        } else {
            fail(FORMULA_A1_SYNTAX, ":");
        }
        if (second.kind != K_REF) {
            fail(FORMULA_A1_OPERATOR, ":");
        }
        if (second.a.has_sheet && (!first.a.has_sheet || second.a.sheet != first.a.sheet)) {
            fail(FORMULA_A1_OPERATOR, second.a.sheet); // a range over several sheets
        }
        first.kind = K_RANGE;
        first.b = second.a;
        first.b.has_sheet = false;
        return first;
    }
};

// ---------------------------------------------------------------------------------------
// R1C1 side

class R1C1Parser : public Scanner {
public:
    // row and col are the cell the formula belongs to; relative parts such as r[-1] are resolved
    // against them while the text is read.
    R1C1Parser(const char *text, int row, int col) : Scanner(text), row_(row), col_(col) {}

    Node parse() {
        space();
        if (s_[pos_] == '=') {
            pos_++;
        }
        Node n = additive();
        space();
        if (s_[pos_] != '\0') {
            trailing();
        }
        return n;
    }

private:
    int row_;
    int col_;

    // Loosest to tightest: + -, * /, unary -, ^ (right), comparisons (right).
    Node additive() {
        Guard g(depth_);
        return left_fold('+', OP_ADD, '-', OP_SUB, [this]() { return multiplicative(); });
    }
    Node multiplicative() {
        return left_fold('*', OP_MUL, '/', OP_DIV, [this]() { return negation(); });
    }
    // A "-" takes everything that binds tighter than it to its right.
    Node negation() {
        // So -2^2 is -(2^2) = -4 here, while the same text in A1 is (-2)^2; A1Printer therefore
        // writes -(2^2).
        Guard g(depth_);
        if (take('-')) {
            return negate(negation());
        }
        return power();
    }
    Node power() {
        // The right side goes through negation back to power, so 2^3^2 is 2^(3^2) = 512, and an
        // exponent may carry a minus, as in 2^-3.
        Node l = comparison();
        if (take('^')) {
            return binary(OP_POW, std::move(l), negation());
        }
        return l;
    }
    // Comparisons bind tighter than the arithmetic operators here: 1+2=3 is 1+(2=3). The same text
    // in A1 means (1+2)=3, and R1C1Printer adds those parentheses when that formula is carried
    // over.
    Node comparison() {
        Guard g(depth_);
        Node l = primary();
        const char c = peek();
        Op op;
        if (c == '<') {
            pos_++;
            if (take('=')) {
                op = OP_LE;
            } else if (take('>')) {
                op = OP_NE;
            } else {
                op = OP_LT;
            }
        } else if (c == '>') {
            pos_++;
            op = take('=') ? OP_GE : OP_GT;
        } else if (c == '=') {
            pos_++;
            op = OP_EQ;
        } else {
            return l;
        }
        // Right-associative; a "-" here again takes the tighter operators after it.
        Node r = peek() == '-' ? negation() : comparison();
        return binary(op, std::move(l), std::move(r));
    }

    bool number_ahead(double *v) {
        const char c = s_[pos_];
        // Of the letters only i and n can begin a number, as in inf or nan; with another letter
        // the text is left for a reference or a function name.
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'i' && c != 'I' && c != 'n' &&
            c != 'N') {
            return false;
        }
        if (std::strchr("()*/^<>=:#'\",;+-", c) != nullptr) {
            return false;
        }
        char *end = nullptr;
        if (text_to_double(s_ + pos_, v, &end, 0) != 0) {
            return false;
        }
        pos_ = static_cast<size_t>(end - s_);
        return true;
    }

    Node primary() {
        const char c = peek();
        double v = 0;
        if (c == '(') {
            pos_++;
            Node inner = additive();
            if (!take(')')) {
                fail(FORMULA_A1_SYNTAX, ")");
            }
            return inner;
        }
        if (c != '\0' && number_ahead(&v)) {
            // inf and nan are accepted as numbers first so that they can be refused here as
            // operands that cannot be carried, instead of being looked up as function names.
            if (!std::isfinite(v)) {
                fail(FORMULA_A1_OPERATOR, format_number(v));
            }
            return number(v);
        }
        if (c == '\'' || c == 'r' || c == 'R') {
            Node n;
            if (reference(&n.a)) {
                n.kind = K_REF;
                return n;
            }
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            return function_call();
        }
        fail(FORMULA_A1_SYNTAX, c == '\0' ? std::string("end") : std::string(1, c));
    }

    // [ 'sheet' ] R..C..; false (position unchanged) when there is no reference here.
    bool reference(Ref *ref) {
        const size_t start = pos_;
        space();
        if (s_[pos_] == '\'') {
            pos_++;
            std::string name;
            while (s_[pos_] != '\0') {
                if (s_[pos_] == '\'') {
                    if (s_[pos_ + 1] != '\'') {
                        break;
                    }
                    pos_++;
                }
                name += s_[pos_++];
            }
            if (s_[pos_] == '\'') {
                pos_++;
            }
            ref->has_sheet = true;
            ref->sheet = name;
            space();
        }
        const char *end = nullptr;
        CellRef cr;
        if ((s_[pos_] != 'r' && s_[pos_] != 'R') || cell_ref_parse(s_ + pos_, &cr, &end, 0) != 0) {
            // Once a sheet name has been read the text can only be a reference, so a missing
            // corner is an error. Without a sheet name pos_ goes back and the caller may try
            // another form.
            if (ref->has_sheet) {
                fail(FORMULA_A1_SYNTAX, ref->sheet);
            }
            pos_ = start;
            return false;
        }
        pos_ = static_cast<size_t>(end - s_);
        // raw keeps the numbers as written beside the resolved ones. The SUMIF rewrite in a1_call
        // needs them, because it takes the target's row and column as plain numbers even when they
        // are marked relative.
        ref->raw = cr;
        ref->row_abs = cr.row_relative == 0;
        ref->col_abs = cr.col_relative == 0;
        if (cell_ref_resolve(&cr, row_, col_, &ref->row, &ref->col) != 0) {
            fail(FORMULA_A1_REFERENCE, "");
        }
        return true;
    }

    Node function_call() {
        const size_t start = pos_;
        while (std::isalpha(static_cast<unsigned char>(s_[pos_]))) {
            pos_++;
        }
        std::string name(s_ + start, pos_ - start);
        for (char &ch : name) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        // Digits after the letters belong to the name only when the longer name is one
        // (log10), as the formula reader takes them.
        size_t digits = pos_;
        while (std::isdigit(static_cast<unsigned char>(s_[digits]))) {
            digits++;
        }
        const std::string longer = name + std::string(s_ + pos_, digits - pos_);
        if (digits != pos_ && function_find(longer.c_str()) != nullptr) {
            name = longer;
            pos_ = digits;
        }
        // The name is checked before the "(", so an unknown word is reported as an unknown
        // function and not as a syntax error.
        if (function_find(name.c_str()) == nullptr) {
            fail(FORMULA_A1_FUNCTION, name);
        }
        if (!take('(')) {
            fail(FORMULA_A1_SYNTAX, name);
        }
        Guard g(depth_);
        Node n = call(name.c_str(), {});
        if (take(')')) {
            return n;
        }
        for (;;) {
            n.kids.push_back(argument());
            if (take(')')) {
                return n;
            }
            if (!take(',') && !take(';')) {
                fail(FORMULA_A1_SYNTAX, name);
            }
        }
    }

    // A cell target, a criterion string, a range or an expression.
    Node argument() {
        const char c = peek();
        Node n;
        if (c == '#') {
            pos_++;
            if (!reference(&n.a)) {
                fail(FORMULA_A1_SYNTAX, "#");
            }
            n.kind = K_TARGET;
            return n;
        }
        if (c == '"') {
            // No doubled quote is recognised on this side: the text ends at the next quote, which
            // is why R1C1Printer refuses to write a string that contains one.
            const char *close = std::strchr(s_ + pos_ + 1, '"');
            if (close == nullptr) {
                fail(FORMULA_A1_SYNTAX, "\"");
            }
            n = string_node(std::string(s_ + pos_ + 1, close));
            pos_ = static_cast<size_t>(close + 1 - s_);
            return n;
        }
        // A reference alone does not settle the form: in r1c1*2 it only begins an expression. When
        // no ":" follows, the position goes back to start and additive reads it all again.
        const size_t start = pos_;
        if (reference(&n.a)) {
            if (take(':')) {
                space();
                if (!reference(&n.b) || n.b.has_sheet) {
                    fail(FORMULA_A1_SYNTAX, ":");
                }
                n.kind = K_RANGE;
                return n;
            }
            pos_ = start;
        }
        return additive();
    }
};

// ---------------------------------------------------------------------------------------
// The function map

// How a call is carried across. Calls not named in the map keep their name (upper case on
// the A1 side, lower case in R1C1) when the function table has it, with arguments matched
// to its shape.
enum Rule {
    RULE_RENAME,    // the same arguments under another name
    RULE_NONE,      // no counterpart on the other side
    RULE_FILL,      // the last argument may be left out, standing for fill: IF(c, a) is b = 0
    RULE_RANK,      // RANK(x, R) takes order 0; any order but 0 is 1
    RULE_HLOOKUP,   // HLOOKUP's approximate match alone: a fourth argument must be TRUE
    RULE_WEEKDAY,   // WEEKDAY(n) and WEEKDAY(n, 1) only
    RULE_CRITERION, // COUNTIF(R, ">=3") <-> countif(R, ">=", 3)
    RULE_SUMIF,     // SUMIF(R, crit, S) <-> sumif(R, op, n, #top-left of S)
    RULE_VLOOKUP,   // VLOOKUP(x, R, k, FALSE) <-> vlookup(x, first column of R, k - 1)
    RULE_MOD,       // MOD takes the sign of the divisor, mod of the dividend
    RULE_INT,       // INT rounds down: floor
    RULE_TRUNC,     // int truncates toward zero: TRUNC (read back as trunc)
    RULE_STEP,      // CEILING(n, 1) and FLOOR(n, 1): ceil and floor
    RULE_FRAC,      // frac(n) is n - TRUNC(n)
    RULE_CONSTANT,  // TRUE() and FALSE() (ODS) are 1 and 0
};

// A row can serve both directions, and both lookups return the first match, so the order of the
// table counts. TRUNC goes to "trunc" because that row stands before the one for "int", and
// "floor" is written as INT because that row stands before the one for FLOOR.
struct FunctionMap {
    const char *a1;   // upper case, or null for an R1C1 function without a counterpart
    const char *r1c1; // lower case, or null for an A1 function without a counterpart
    Rule rule;
    double fill = 0; // RULE_FILL and RULE_RANK: the value of a last argument left out
};

// A1 names are looked up here first; so are R1C1 names when translating back.
const FunctionMap FUNCTION_MAP[] = {
    {"IF", "if", RULE_FILL, 0},
    {"MATCH", "match", RULE_FILL, 1},
    {"LOG", "log", RULE_FILL, 10},
    {"TRUNC", "trunc", RULE_FILL, 0},
    {"RANK", "rank", RULE_RANK, 0},
    {"RANK.EQ", "rank", RULE_RANK, 0},
    {"HLOOKUP", "hlookup", RULE_HLOOKUP, 0},
    {"WEEKDAY", "weekday", RULE_WEEKDAY, 0},
    {"COUNTIF", "countif", RULE_CRITERION, 0},
    {"AVERAGEIF", "averageif", RULE_CRITERION, 0},
    {"SUMIF", "sumif", RULE_SUMIF},
    {"VLOOKUP", "vlookup", RULE_VLOOKUP},
    {"MOD", "mod", RULE_MOD},
    {"INT", "floor", RULE_INT},
    {"TRUNC", "int", RULE_TRUNC},
    {"CEILING", "ceil", RULE_STEP},
    {"FLOOR", "floor", RULE_STEP},
    {"CEILING.MATH", nullptr, RULE_NONE},
    {"FLOOR.MATH", nullptr, RULE_NONE},
    {nullptr, "frac", RULE_FRAC},
    {"TRUE", nullptr, RULE_CONSTANT},
    {"FALSE", nullptr, RULE_CONSTANT},
    {"STDEV.S", "stdev", RULE_RENAME},
    {"STDEV.P", "stdevp", RULE_RENAME},
    {"VAR.S", "var", RULE_RENAME},
    {"VAR.P", "varp", RULE_RENAME},
    {"PERCENTILE.INC", "percentile", RULE_RENAME},
    // PERCENTRANK rounds to three digits and LOOKUP-style functions without an exact
    // match differ in what they find: kept out rather than carried with other values.
    {"PERCENTRANK", nullptr, RULE_NONE},
    {nullptr, "percentrank", RULE_NONE},
    {nullptr, "rgb", RULE_NONE},
    {nullptr, "strvlookup", RULE_NONE},
};

const FunctionMap *map_by_a1(const std::string &name) {
    for (const FunctionMap &m : FUNCTION_MAP) {
        if (m.a1 != nullptr && name == m.a1) {
            return &m;
        }
    }
    return nullptr;
}

// The first entry for an R1C1 name that says how to write it in A1 (renames only read).
const FunctionMap *map_by_r1c1(const std::string &name) {
    for (const FunctionMap &m : FUNCTION_MAP) {
        // Skipping RULE_RENAME lets stdev fall back to its own name in upper case, STDEV, rather
        // than be written as STDEV.S.
        if (m.r1c1 != nullptr && name == m.r1c1 && m.rule != RULE_RENAME) {
            return &m;
        }
    }
    return nullptr;
}

// The argument kinds of each shape: n number, R range, S string, # cell target.
const char *shape_kinds(int shape) {
    // Indexed by the shape number, so the entries must stay in the order of the shape constants. A
    // shape without an entry gives null, and the callers decide what that means: require_function
    // and r1c1_generic refuse it, while a1_call skips its comparison.
    static const char *const KINDS[] = {"",    "",    "n",    "nn",  "nnn", "R",   "Rn", "nRn",
                                        "#nn", "RSn", "RSn#", "#Rn", "RR",  "Rnn", "nR"};
    if (shape < FUNCTION_SHAPE_FIRST || shape > FUNCTION_SHAPE_LAST ||
        shape >= static_cast<int>(sizeof KINDS / sizeof KINDS[0])) {
        return nullptr;
    }
    return KINDS[shape];
}

// The R1C1 function named name taking exactly kinds, or a failure.
const FunctionEntry *require_function(const char *name, const char *kinds, const std::string &a1) {
    const FunctionEntry *fn = function_find(name);
    if (fn == nullptr) {
        fail(FORMULA_A1_FUNCTION, a1);
    }
    // The kinds must be equal as strings, so a rewrite that builds its own argument list stops
    // when the table's shape differs from the one it is about to write.
    const char *have = shape_kinds(fn->shape);
    if (have == nullptr || std::strcmp(have, kinds) != 0) {
        fail(FORMULA_A1_SHAPE, a1);
    }
    return fn;
}

// ---------------------------------------------------------------------------------------
// A1 tree -> R1C1 tree

Node to_r1c1(const Node &n);

// A single cell where a range is expected becomes a range of one, B2 turning into B2:B2. The
// copied corner loses its sheet flag because a range names its sheet in the first corner only.
Node as_range(const Node &n, const std::string &fn) {
    if (n.kind == K_RANGE) {
        return n;
    }
    if (n.kind == K_REF) {
        Node r = n;
        r.kind = K_RANGE;
        r.b = n.a;
        r.b.has_sheet = false;
        return r;
    }
    fail(FORMULA_A1_SHAPE, fn);
}

// The arguments of an A1 call matched to R1C1 kinds.
std::vector<Node> r1c1_arguments(const Node &n, const char *kinds) {
    if (n.kids.size() != std::strlen(kinds)) {
        fail(FORMULA_A1_SHAPE, n.text);
    }
    std::vector<Node> out;
    for (size_t i = 0; i < n.kids.size(); i++) {
        const Node &arg = n.kids[i];
        switch (kinds[i]) {
        case 'R':
            out.push_back(as_range(arg, n.text));
            break;
        case '#':
            if (arg.kind != K_REF) {
                fail(FORMULA_A1_SHAPE, n.text);
            }
            out.push_back(arg);
            out.back().kind = K_TARGET;
            break;
        default:
            if (arg.kind == K_RANGE) {
                fail(FORMULA_A1_SHAPE, n.text);
            }
            out.push_back(to_r1c1(arg));
            break;
        }
    }
    return out;
}

// An A1 criterion as an R1C1 operator and number: ">=3", 3, or ">="&expr.
void split_criterion(const Node &crit, const std::string &fn, std::string *op, Node *value) {
    if (crit.kind == K_NUM) {
        *op = "=";
        *value = crit;
        return;
    }
    std::string text;
    const Node *rest = nullptr;
    if (crit.kind == K_STR) {
        text = crit.text;
    } else if (crit.kind == K_BIN && crit.op == OP_CAT && crit.kids[0].kind == K_STR) {
        text = crit.kids[0].text;
        rest = &crit.kids[1];
    } else {
        fail(FORMULA_A1_SHAPE, fn);
    }
    static const char *const OPS[] = {"<=", ">=", "<>", "<", ">", "="};
    *op = "=";
    size_t skip = 0;
    // The first match wins, so the two-character operators must stand before "<", ">" and "=":
    // ">=3" gives ">=" and "3", where an earlier ">" would leave "=3" as the number. Text without
    // an operator, such as "3", keeps the "=" set above, with skip at 0.
    for (const char *candidate : OPS) {
        if (text.compare(0, std::strlen(candidate), candidate) == 0) {
            *op = candidate;
            skip = std::strlen(candidate);
            break;
        }
    }
    const std::string tail = text.substr(skip);
    if (rest != nullptr) {
        // With a joined expression the text must be an operator and nothing more: ">="&A1 passes,
        // while ">=1"&A1 and "x"&A1 would put the criterion together from pieces and are refused.
        if (!tail.empty() || skip == 0) {
            fail(FORMULA_A1_SHAPE, fn);
        }
        *value = to_r1c1(*rest);
        return;
    }
    double v = 0;
    // The first character is checked so that a word a conversion might take for a number, such as
    // inf, counts as text. An empty tail, as in ">=" alone, is refused too.
    if (tail.empty() ||
        !(std::isdigit(static_cast<unsigned char>(tail[0])) || tail[0] == '.' || tail[0] == '-' ||
          tail[0] == '+') ||
        text_to_double(tail.c_str(), &v, nullptr, 1) != 0 || !std::isfinite(v)) {
        fail(FORMULA_A1_SHAPE, fn); // text criteria and wildcards have no counterpart
    }
    *value = v < 0 ? negate(number(-v)) : number(v);
}

// The top-left cell of a reference or range as an absolute cell target.
Node top_left_target(const Node &n, const std::string &fn) {
    if (n.kind != K_REF && n.kind != K_RANGE) {
        fail(FORMULA_A1_SHAPE, fn);
    }
    Node t;
    t.kind = K_TARGET;
    t.a = n.a;
    if (n.kind == K_RANGE) {
        t.a.row = std::min(n.a.row, n.b.row);
        t.a.col = std::min(n.a.col, n.b.col);
    }
    // Absolute marks make the printed numbers the position itself, which sumif needs because it
    // takes the numbers of its target as written.
    t.a.row_abs = t.a.col_abs = true;
    return t;
}

// A name this program's function table can hold: letters, then perhaps digits (log10).
std::string r1c1_name(const std::string &a1) {
    // Accepts letters followed by digits, so LOG10 becomes log10, while a dotted name that the map
    // does not list, such as NORM.DIST, is reported as unknown before the function table is asked.
    // A digit before the first letter or a letter after a digit is refused as well.
    std::string lower;
    bool digits = false;
    for (char c : a1) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if ((!digit && !std::isalpha(static_cast<unsigned char>(c))) || (digits && !digit) ||
            (digit && lower.empty())) {
            fail(FORMULA_A1_FUNCTION, a1);
        }
        digits = digits || digit;
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// A call carried with its arguments as they are (after a left-out last one is filled in).
Node r1c1_generic(const Node &n, const std::string &name, const FunctionMap *m) {
    const FunctionEntry *fn = function_find(name.c_str());
    const char *kinds = fn != nullptr ? shape_kinds(fn->shape) : nullptr;
    if (fn == nullptr) {
        fail(FORMULA_A1_FUNCTION, n.text);
    }
    // A shape with a criterion string needs the criterion split into operator and number, which
    // the RULE_CRITERION and RULE_SUMIF rewrites do; a function that arrives here with such a
    // shape is refused.
    if (kinds == nullptr || std::strchr(kinds, 'S') != nullptr) {
        fail(FORMULA_A1_SHAPE, n.text);
    }
    Node full = n;
    // Only a call exactly one argument short is filled: IF(c, a) becomes if(c,a,0) and LOG(x)
    // becomes log(x,10) when the function's shape takes that many. Another count is left for
    // r1c1_arguments to refuse.
    if (m != nullptr && (m->rule == RULE_FILL || m->rule == RULE_RANK) &&
        n.kids.size() + 1 == std::strlen(kinds)) {
        full.kids.push_back(number(m->fill));
    }
    return call(name.c_str(), r1c1_arguments(full, kinds));
}

// A name without a map row is looked up in lower case under its own name. For a mapped name the
// rule decides: some adjust the arguments and go on through r1c1_generic, others first check the
// shape of the function they will write and then build the result themselves.
Node r1c1_call(const Node &n) {
    const FunctionMap *m = map_by_a1(n.text);
    const size_t argc = n.kids.size();
    if (m == nullptr) {
        return r1c1_generic(n, r1c1_name(n.text), nullptr);
    }
    switch (m->rule) {
    case RULE_NONE:
        fail(FORMULA_A1_FUNCTION, n.text);
    case RULE_RENAME:
    case RULE_FILL:
        return r1c1_generic(n, m->r1c1, m);
    case RULE_HLOOKUP: {
        Node approximate = n;
        // TRUE was parsed to the number 1, so a nonzero literal asks for the approximate match and
        // is dropped before the arguments are matched. An expression is refused, since its value
        // is not known during translation.
        if (argc == 4) {
            if (n.kids[3].kind != K_NUM || n.kids[3].num == 0) {
                fail(FORMULA_A1_SHAPE, n.text); // the exact match has no counterpart
            }
            approximate.kids.pop_back();
        }
        return r1c1_generic(approximate, m->r1c1, m);
    }
    case RULE_CONSTANT:
        if (argc != 0) {
            fail(FORMULA_A1_SHAPE, n.text);
        }
        return number(n.text == "TRUE" ? 1 : 0);
    case RULE_RANK: {
        Node full = n;
        // A literal order is reduced to 0 or 1, so the order 5 is written as 1, while an
        // expression goes through as it is. With two arguments r1c1_generic adds the order 0.
        if (argc == 3 && full.kids[2].kind == K_NUM) {
            full.kids[2] = number(full.kids[2].num != 0 ? 1 : 0);
        }
        return r1c1_generic(full, m->r1c1, m);
    }
    case RULE_WEEKDAY: {
        require_function("weekday", "n", n.text);
        Node full = n;
        if (argc == 2 && full.kids[1].kind == K_NUM && full.kids[1].num == 1) {
            full.kids.pop_back();
        }
        return call("weekday", r1c1_arguments(full, "n"));
    }
    case RULE_CRITERION:
    case RULE_SUMIF: {
        const bool sumif = m->rule == RULE_SUMIF;
        require_function(m->r1c1, sumif ? "RSn#" : "RSn", n.text);
        if (argc != 2 && !(sumif && argc == 3)) {
            fail(FORMULA_A1_SHAPE, n.text);
        }
        std::vector<Node> args;
        args.push_back(as_range(n.kids[0], n.text));
        std::string op;
        Node value;
        split_criterion(n.kids[1], n.text, &op, &value);
        args.push_back(string_node(op));
        args.push_back(std::move(value));
        // sumif takes the top-left cell of the area to add up, not its size. Without a third
        // argument the tested range is also the summed one, so SUMIF(A1:A9, ">0") gets the target
        // A1.
        if (sumif) {
            args.push_back(top_left_target(argc == 3 ? n.kids[2] : n.kids[0], n.text));
        }
        return call(m->r1c1, std::move(args));
    }
    case RULE_VLOOKUP: {
        require_function("vlookup", "nRn", n.text);
        // Only the exact match has a counterpart; the approximate one assumes sorted keys.
        if (argc != 4 || n.kids[3].kind != K_NUM || n.kids[3].num != 0) {
            fail(FORMULA_A1_SHAPE, n.text);
        }
        Node range = as_range(n.kids[1], n.text);
        // left and right refer into range itself, so changing right narrows the range in place.
        // VLOOKUP(x, A1:C9, 3, FALSE) becomes a search of A1:A9 with the offset 3 - 1 = 2. An
        // index that is not a plain integer from 1 up gets the subtraction written into the
        // formula.
        Ref &left = range.a.col <= range.b.col ? range.a : range.b;
        Ref &right = range.a.col <= range.b.col ? range.b : range.a;
        right.col = left.col;
        right.col_abs = left.col_abs;
        if (n.kids[0].kind == K_RANGE || n.kids[2].kind == K_RANGE) {
            fail(FORMULA_A1_SHAPE, n.text);
        }
        Node k = to_r1c1(n.kids[2]);
        Node offset = is_integer(k) && k.num >= 1 ? number(k.num - 1)
                                                  : binary(OP_SUB, std::move(k), number(1));
        std::vector<Node> args;
        args.push_back(to_r1c1(n.kids[0]));
        args.push_back(std::move(range));
        args.push_back(std::move(offset));
        return call("vlookup", std::move(args));
    }
    // Spelled out as a - b * floor(a / b), which takes the divisor's sign: for MOD(-7, 3) the
    // quotient -2.33 goes down to -3, and -7 + 9 = 2. Both operands occur twice in the result, so
    // they are copied out of ab and not moved.
    case RULE_MOD: {
        require_function("floor", "n", n.text);
        std::vector<Node> ab = r1c1_arguments(n, "nn");
        Node quotient = binary(OP_DIV, ab[0], ab[1]);
        std::vector<Node> inner;
        inner.push_back(std::move(quotient));
        Node product = binary(OP_MUL, ab[1], call("floor", std::move(inner)));
        return binary(OP_SUB, ab[0], std::move(product));
    }
    case RULE_INT:
        require_function("floor", "n", n.text);
        return call("floor", r1c1_arguments(n, "n"));
    case RULE_STEP: {
        require_function(m->r1c1, "n", n.text);
        if (argc != 2 || n.kids[1].kind != K_NUM || n.kids[1].num != 1) {
            fail(FORMULA_A1_SHAPE, n.text);
        }
        Node single = n;
        single.kids.pop_back();
        return call(m->r1c1, r1c1_arguments(single, "n"));
    }
    case RULE_TRUNC: // read only when writing A1
    case RULE_FRAC:
        break;
    }
    fail(FORMULA_A1_FUNCTION, n.text);
}

// Rewrites an operand or a whole formula. A range is refused because r1c1_arguments has already
// taken it wherever the shape allows one, and strings and "&" are refused because R1C1Parser reads
// text only as a call argument.
Node to_r1c1(const Node &n) {
    switch (n.kind) {
    case K_NUM:
    case K_REF:
        return n;
    case K_STR:
        fail(FORMULA_A1_OPERATOR, "\"" + n.text + "\"");
    case K_RANGE:
    case K_TARGET:
        fail(FORMULA_A1_OPERATOR, ":");
    case K_NEG:
        return negate(to_r1c1(n.kids[0]));
    case K_BIN:
        if (n.op == OP_CAT) {
            fail(FORMULA_A1_OPERATOR, "&");
        }
        return binary(n.op, to_r1c1(n.kids[0]), to_r1c1(n.kids[1]));
    case K_CALL:
        return r1c1_call(n);
    }
    fail(FORMULA_A1_SYNTAX);
}

// ---------------------------------------------------------------------------------------
// R1C1 tree -> A1 tree

Node to_a1(const Node &n, int row, int col);

std::vector<Node> a1_arguments(const Node &n, int row, int col) {
    std::vector<Node> out;
    for (const Node &arg : n.kids) {
        if (arg.kind == K_RANGE) {
            out.push_back(arg);
        } else if (arg.kind == K_TARGET) {
            out.push_back(arg);
            out.back().kind = K_REF;
        } else if (arg.kind == K_STR) {
            fail(FORMULA_A1_SHAPE, n.text);
        } else {
            out.push_back(to_a1(arg, row, col));
        }
    }
    return out;
}

// The argument kinds of an R1C1 call as written.
std::string kinds_of(const Node &n) {
    // Gives one letter for each argument in the alphabet of shape_kinds, so that the two can be
    // compared as strings. What is not a range, target or string counts as a number, a single
    // reference included.
    std::string k;
    for (const Node &arg : n.kids) {
        k += arg.kind == K_RANGE ? 'R' : arg.kind == K_TARGET ? '#' : arg.kind == K_STR ? 'S' : 'n';
    }
    return k;
}

std::string upper_name(const std::string &name) {
    std::string out;
    for (char c : name) {
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The reverse of split_criterion: an operator and a number join into one text, so ">=" and 3 give
// ">=3", and a negated number is folded in as well, as in "<-2". Another value is joined by the
// formula itself, as in ">="&A1.
Node a1_criterion(const Node &op, const Node &value, int row, int col) {
    static const char *const OPS[] = {"<", "<=", ">", ">=", "=", "<>"};
    bool known = false;
    for (const char *candidate : OPS) {
        known = known || op.text == candidate;
    }
    if (!known) {
        fail(FORMULA_A1_SHAPE, op.text);
    }
    if (value.kind == K_NUM) {
        return string_node(op.text + format_number(value.num));
    }
    if (value.kind == K_NEG && value.kids[0].kind == K_NUM) {
        return string_node(op.text + format_number(-value.kids[0].num));
    }
    return binary(OP_CAT, string_node(op.text), to_a1(value, row, col));
}

Node a1_call(const Node &n, int row, int col) {
    const FunctionEntry *fn = function_find(n.text.c_str());
    const char *kinds = fn != nullptr ? shape_kinds(fn->shape) : nullptr;
    if (fn == nullptr) {
        fail(FORMULA_A1_FUNCTION, n.text);
    }
    if (kinds != nullptr && kinds_of(n) != kinds) {
        fail(FORMULA_A1_SHAPE, n.text); // the formula fails in place; nothing to carry
    }
    const FunctionMap *m = map_by_r1c1(n.text);
    // These rules change at most the name, because an R1C1 call already writes out what A1 lets be
    // omitted: if(c,a,0) becomes IF(c,a,0), int(n) becomes TRUNC(n) and floor(n) becomes INT(n).
    if (m == nullptr || m->rule == RULE_FILL || m->rule == RULE_RANK || m->rule == RULE_WEEKDAY ||
        m->rule == RULE_TRUNC || m->rule == RULE_INT || m->rule == RULE_HLOOKUP) {
        const std::string name = m != nullptr ? m->a1 : upper_name(n.text);
        return call(name.c_str(), a1_arguments(n, row, col));
    }
    switch (m->rule) {
    case RULE_CRITERION: {
        std::vector<Node> args;
        args.push_back(n.kids[0]);
        args.push_back(a1_criterion(n.kids[1], n.kids[2], row, col));
        return call(m->a1, std::move(args));
    }
    case RULE_SUMIF: {
        const Node &range = n.kids[0];
        const Ref &target = n.kids[3].a;
        // The summed area starts at the target's numbers as written and has the range's size.
        Node sum;
        sum.kind = K_RANGE;
        sum.a = target;
        sum.a.row = target.raw.row;
        sum.a.col = target.raw.col;
        sum.a.row_abs = sum.a.col_abs = true;
        if (sum.a.row < 1 || sum.a.col < 1) {
            fail(FORMULA_A1_REFERENCE, "sumif");
        }
        sum.b = sum.a;
        sum.b.has_sheet = false;
        // Distances between the corners, one less than the counts: for r1c1:r9c1 and the target
        // #r1c3 rows is 8 and cols is 0, so the summed area is $C$1:$C$9. A whole column keeps its
        // length, since 1 + (LAST - 1) is LAST again.
        const long rows = std::labs(static_cast<long>(range.b.row) - range.a.row);
        const long cols = std::labs(static_cast<long>(range.b.col) - range.a.col);
        sum.b.row = static_cast<int>(std::min<long>(LAST, sum.a.row + rows));
        sum.b.col = static_cast<int>(std::min<long>(LAST, sum.a.col + cols));
        std::vector<Node> args;
        args.push_back(range);
        args.push_back(a1_criterion(n.kids[1], n.kids[2], row, col));
        if (!(sum.a.row == std::min(range.a.row, range.b.row) &&
              sum.a.col == std::min(range.a.col, range.b.col) && sum.a.sheet == range.a.sheet &&
              sum.a.has_sheet == range.a.has_sheet)) {
            args.push_back(std::move(sum));
        }
        return call("SUMIF", std::move(args));
    }
    case RULE_VLOOKUP: {
        Node range = n.kids[1];
        const Node &cols = n.kids[2];
        if (range.a.col != range.b.col || !is_integer(cols) || cols.num < 0) {
            fail(FORMULA_A1_SHAPE, n.text); // the key is searched in every column of the range
        }
        // The single key column is widened by the offset, and the A1 index counts from 1: an
        // offset of 2 on A1:A9 gives VLOOKUP(x,A1:C9,3,0), where the last 0 asks for the exact
        // match.
        Ref &right = range.a.col <= range.b.col ? range.b : range.a;
        const long widened = static_cast<long>(right.col) + static_cast<long>(cols.num);
        if (widened > LAST) {
            fail(FORMULA_A1_REFERENCE, n.text);
        }
        right.col = static_cast<int>(widened);
        std::vector<Node> args;
        args.push_back(to_a1(n.kids[0], row, col));
        args.push_back(std::move(range));
        args.push_back(number(cols.num + 1));
        args.push_back(number(0));
        return call("VLOOKUP", std::move(args));
    }
    case RULE_MOD: {
        // The same form as in r1c1_call but with TRUNC, so the result takes the dividend's sign:
        // for mod(-7, 3) the quotient -2.33 is cut to -2, and -7 + 6 = -1.
        std::vector<Node> ab = a1_arguments(n, row, col);
        std::vector<Node> inner;
        inner.push_back(binary(OP_DIV, ab[0], ab[1]));
        return binary(OP_SUB, ab[0], binary(OP_MUL, ab[1], call("TRUNC", std::move(inner))));
    }
    case RULE_STEP: {
        // ceil(n) is -INT(-n): the same in every A1 dialect, unlike CEILING's modes.
        std::vector<Node> x = a1_arguments(n, row, col);
        std::vector<Node> inner;
        // Only ceil gets here, since "floor" is found first in the row for INT. For ceil(2.1),
        // INT(-2.1) is -3 and the outer minus makes it 3.
        inner.push_back(negate(std::move(x[0])));
        return negate(call("INT", std::move(inner)));
    }
    case RULE_FRAC: {
        std::vector<Node> x = a1_arguments(n, row, col);
        std::vector<Node> inner;
        // The operand is copied because it is needed again for the subtraction: frac(2.75) is
        // written as 2.75-TRUNC(2.75), which is 0.75.
        inner.push_back(x[0]);
        return binary(OP_SUB, x[0], call("TRUNC", std::move(inner)));
    }
    default:
        break;
    }
    fail(FORMULA_A1_FUNCTION, n.text);
}

Node to_a1(const Node &n, int row, int col) {
    switch (n.kind) {
    case K_NUM:
    case K_REF:
        return n;
    case K_STR:
    case K_RANGE:
    case K_TARGET:
        fail(FORMULA_A1_SHAPE, n.text);
    case K_NEG:
        return negate(to_a1(n.kids[0], row, col));
    case K_BIN:
        return binary(n.op, to_a1(n.kids[0], row, col), to_a1(n.kids[1], row, col));
    case K_CALL:
        return a1_call(n, row, col);
    }
    fail(FORMULA_A1_SYNTAX);
}

// ---------------------------------------------------------------------------------------
// Printing

// Binding strength of a node in each grammar; primaries bind tightest.
int r1c1_strength(const Node &n) {
    // A higher number binds tighter, and only the order within this grammar matters. A negative
    // literal prints with a minus, so it ranks with K_NEG and gets parentheses as a base: (-2)^2.
    if (n.kind == K_NEG || (n.kind == K_NUM && n.num < 0)) {
        return 3;
    }
    if (n.kind != K_BIN) {
        return 10;
    }
    switch (n.op) {
    case OP_ADD:
    case OP_SUB:
        return 1;
    case OP_MUL:
    case OP_DIV:
        return 2;
    case OP_POW:
        return 4;
    default:
        return 5;
    }
}

int a1_strength(const Node &n) {
    // Negation ranks above "^" here but below it in r1c1_strength, and comparisons are the loosest
    // operators here but the tightest there. These differences are why a translated formula can
    // need parentheses that the original did not have.
    if (n.kind == K_NEG || (n.kind == K_NUM && n.num < 0)) {
        return 7;
    }
    if (n.kind != K_BIN) {
        return 10;
    }
    switch (n.op) {
    case OP_CAT:
        return 2;
    case OP_ADD:
    case OP_SUB:
        return 3;
    case OP_MUL:
    case OP_DIV:
        return 4;
    case OP_POW:
        return 5;
    default:
        return 1;
    }
}

// Doubles the quote character inside the text, which read_quoted and read_string undo: it's
// becomes 'it''s'.
std::string quote(const std::string &text, char q) {
    std::string out(1, q);
    for (char c : text) {
        out += c;
        if (c == q) {
            out += q;
        }
    }
    out += q;
    return out;
}

class R1C1Printer {
public:
    R1C1Printer(int row, int col) : row_(row), col_(col) {}

    std::string print(const Node &n) {
        switch (n.kind) {
        case K_NUM:
            return format_number(n.num);
        case K_STR:
            if (n.text.find('"') != std::string::npos) {
                fail(FORMULA_A1_OPERATOR, n.text);
            }
            return "\"" + n.text + "\"";
        case K_REF:
            return ref(n.a, true);
        case K_TARGET:
            return "#" + ref(n.a, true);
        case K_RANGE:
            return ref(n.a, true) + ":" + ref(n.b, false);
        case K_NEG:
            return "-" + operand(n.kids[0], 3);
        case K_BIN: {
            const int p = r1c1_strength(n);
            // Strengths 4 and 5 are "^" and the comparisons, which group to the right, so an equal
            // operator needs parentheses on the left: (2^3)^2 keeps them and 2^(3^2) prints as
            // 2^3^2. For the looser operators the right side needs them, as in a-(b-c).
            const bool right_assoc = p >= 4;
            return operand(n.kids[0], right_assoc ? p + 1 : p) + op_text(n.op) +
                   operand(n.kids[1], right_assoc ? p : p + 1);
        }
        case K_CALL: {
            std::string out = n.text + "(";
            for (size_t i = 0; i < n.kids.size(); i++) {
                out += (i > 0 ? "," : "") + print(n.kids[i]);
            }
            return out + ")";
        }
        }
        return std::string();
    }

private:
    int row_;
    int col_;

    std::string operand(const Node &n, int need) {
        std::string text = print(n);
        return r1c1_strength(n) < need ? "(" + text + ")" : text;
    }

    static std::string part(char letter, int value, bool absolute, int here) {
        std::string out(1, letter);
        // An absolute part is the number itself, or "_" for the last line; a relative one is the
        // distance from the formula's cell. Seen from row 5, row 3 is r[-2] and row 5 is a bare r.
        if (absolute) {
            return out + (value == LAST ? std::string("_") : std::to_string(value));
        }
        const long offset = static_cast<long>(value) - here;
        return offset == 0 ? out : out + "[" + std::to_string(offset) + "]";
    }

    std::string ref(const Ref &r, bool with_sheet) const {
        std::string out;
        if (with_sheet && r.has_sheet) {
            out = quote(r.sheet, '\'');
        }
        return out + part('r', r.row, r.row_abs, row_) + part('c', r.col, r.col_abs, col_);
    }
};

class A1Printer {
public:
    explicit A1Printer(FormulaA1Dialect dialect) : dialect_(dialect) {}

    std::string print(const Node &n) {
        switch (n.kind) {
        case K_NUM:
            return n.num < 0 ? "-" + format_number(-n.num) : format_number(n.num);
        case K_STR:
            return quote(n.text, '"');
        case K_REF:
        case K_TARGET:
            return reference(n, false);
        case K_RANGE:
            return reference(n, true);
        case K_NEG:
            return "-" + operand(n.kids[0], 7);
        case K_BIN: {
            const int p = a1_strength(n);
            // Operators of equal strength group to the left in A1, so the right side gets
            // parentheses already at equal strength: 2^(3^2) and a-(b-c) keep theirs.
            return operand(n.kids[0], p) + op_text(n.op) + operand(n.kids[1], p + 1);
        }
        case K_CALL: {
            std::string out = n.text + "(";
            const char *sep = dialect_ == FORMULA_A1_ODS ? ";" : ",";
            for (size_t i = 0; i < n.kids.size(); i++) {
                out += (i > 0 ? sep : "") + print(n.kids[i]);
            }
            return out + ")";
        }
        }
        return std::string();
    }

private:
    FormulaA1Dialect dialect_;

    std::string operand(const Node &n, int need) {
        std::string text = print(n);
        return a1_strength(n) < need ? "(" + text + ")" : text;
    }

    // Decides whether a sheet name can stand without apostrophes. read_quoted gives a quoted name
    // back unchanged, so quoting more than needed loses nothing. Names with other characters than
    // letters, digits and "_", names with a leading digit, names that look like AB12, a lone R or
    // C, and TRUE and FALSE get quotes.
    static bool plain_sheet_name(const std::string &name) {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
            return false;
        }
        size_t letters = 0;
        while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) {
            letters++;
        }
        bool digits_only_after = letters < name.size();
        for (size_t i = letters; i < name.size(); i++) {
            digits_only_after =
                digits_only_after && std::isdigit(static_cast<unsigned char>(name[i]));
        }
        if (letters <= 3 && digits_only_after) {
            return false; // reads as a cell such as AB12
        }
        if ((name[0] == 'R' || name[0] == 'r' || name[0] == 'C' || name[0] == 'c') &&
            name.size() <= 1) {
            return false;
        }
        for (char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
                return false;
            }
        }
        const std::string upper = upper_name(name);
        return upper != "TRUE" && upper != "FALSE";
    }

    std::string sheet(const std::string &name) const {
        return plain_sheet_name(name) ? name : quote(name, '\'');
    }

    // The tree allows positions up to LAST, far beyond an A1 sheet of 1048576 rows and 16384
    // columns, so a corner is tested here before it is printed.
    static void check(const Ref &r) {
        if (r.row < 1 || r.col < 1 || r.row > A1_ROWS || r.col > A1_COLS) {
            fail(FORMULA_A1_REFERENCE, r.has_sheet ? r.sheet : std::string());
        }
    }

    static std::string col_part(const Ref &r) {
        return (r.col_abs ? "$" : "") + column_letters(r.col);
    }
    static std::string row_part(const Ref &r) {
        return (r.row_abs ? "$" : "") + std::to_string(r.row);
    }

    std::string reference(const Node &n, bool range) const {
        std::string first;
        std::string second;
        const Ref &a = n.a;
        const Ref &b = n.b;
        // Rows 1 to LAST, both absolute, mean whole columns and print without row numbers. LAST
        // itself would fail check, so the copies get row 1 and only their columns are tested. The
        // branch below does the same for whole rows.
        if (range && a.row == 1 && a.row_abs && b.row == LAST && b.row_abs) {
            Ref ca = a, cb = b;
            ca.row = cb.row = 1;
            check(ca);
            check(cb);
            first = col_part(a);
            second = col_part(b);
        } else if (range && a.col == 1 && a.col_abs && b.col == LAST && b.col_abs) {
            Ref ra = a, rb = b;
            ra.col = rb.col = 1;
            check(ra);
            check(rb);
            first = row_part(a);
            second = row_part(b);
        } else {
            check(a);
            first = col_part(a) + row_part(a);
            if (range) {
                check(b);
                second = col_part(b) + row_part(b);
            }
        }
        // The sheet is written with a "$" and each corner starts with its own ".", as in
        // [$Data.A1:.B2], which is the form ods_corner reads.
        if (dialect_ == FORMULA_A1_ODS) {
            std::string out = "[";
            if (a.has_sheet) {
                out += "$" + sheet(a.sheet);
            }
            out += "." + first;
            if (range) {
                out += ":." + second;
            }
            return out + "]";
        }
        std::string out = a.has_sheet ? sheet(a.sheet) + "!" : std::string();
        out += first;
        if (range) {
            out += ":" + second;
        }
        return out;
    }
};

// Runs one translation and turns a failure into a status and a detail with empty text, so that a
// Fail does not leave the two public functions. Running out of memory is reported as
// FORMULA_A1_SYNTAX with the detail "memory".
template <typename Body> FormulaA1Result guarded(Body body) {
    FormulaA1Result result;
    try {
        result.text = body();
    } catch (const Fail &f) {
        result.status = f.status;
        result.detail = f.detail;
        result.text.clear();
    } catch (const std::bad_alloc &) {
        result.status = FORMULA_A1_SYNTAX;
        result.detail = "memory";
        result.text.clear();
    }
    return result;
}

} // namespace

// row and col matter only to the printer here: an A1 reference names its position outright, and
// its relative parts become distances from the formula's cell. For a formula in row 1, column 1,
// "=B2" gives "=r[1]c[1]".
FormulaA1Result formula_from_a1(const char *text, FormulaA1Dialect dialect, int row, int col) {
    return guarded([&]() {
        if (text == nullptr) {
            fail(FORMULA_A1_SYNTAX);
        }
        Node a1 = A1Parser(text, dialect).parse();
        Node r1c1 = to_r1c1(a1);
        if (r1c1.kind == K_RANGE || r1c1.kind == K_STR) {
            fail(FORMULA_A1_OPERATOR, ":");
        }
        return "=" + R1C1Printer(row, col).print(r1c1);
    });
}

namespace {

// Parentheses nested this deep are checked by reading the written formula back.
constexpr int DEEP_PARENS = 20;

// The deepest nesting of parentheses outside quoted texts.
int paren_depth(const std::string &text) {
    int depth = 0;
    int deepest = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            deepest = std::max(deepest, ++depth);
        } else if (!quoted && c == ')') {
            depth--;
        }
    }
    return deepest;
}

} // namespace

// row and col are needed while the text is parsed, where relative references are resolved; from
// row 1, column 1, r[1]c[1] gives B2. The ODS text starts with "of:=", while the XLSX text is
// returned without a leading "=".
FormulaA1Result formula_to_a1(const char *text, FormulaA1Dialect dialect, int row, int col) {
    return guarded([&]() {
        if (text == nullptr) {
            fail(FORMULA_A1_SYNTAX);
        }
        Node r1c1 = R1C1Parser(text, row, col).parse();
        Node a1 = to_a1(r1c1, row, col);
        const std::string body = A1Printer(dialect).print(a1);
        std::string out = dialect == FORMULA_A1_ODS ? "of:=" + body : body;
        // The parentheses A1 needs can nest deeper than the A1 reader takes: such a formula
        // cannot be written in a form that reads back.
        if (paren_depth(out) > DEEP_PARENS &&
            formula_from_a1(out.c_str(), dialect, row, col).status != FORMULA_A1_OK) {
            // A plain pair of parentheses costs A1Parser two guards, one in comparison and one in
            // unary, so with the limit of 200 at most 99 pairs can nest. DEEP_PARENS lies well
            // below that and spares shallow formulas the second parse.
            fail(FORMULA_A1_SYNTAX, "nesting");
        }
        return out;
    });
}

// Returns string literals, which the caller must not free; a code outside the list gives "unknown
// status" and not null.
const char *formula_a1_status_text(int status) {
    switch (status) {
    case FORMULA_A1_OK:
        return "translated";
    case FORMULA_A1_SYNTAX:
        return "unreadable formula";
    case FORMULA_A1_FUNCTION:
        return "unknown function";
    case FORMULA_A1_OPERATOR:
        return "unsupported operator or operand";
    case FORMULA_A1_SHAPE:
        return "arguments of another shape";
    case FORMULA_A1_REFERENCE:
        return "reference outside the sheet";
    default:
        return "unknown status";
    }
}
