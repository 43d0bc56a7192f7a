/* Formula grammar. Every rule computes its value when it is reduced; the
 * tokenizer and the rule actions live in formula.cpp. */
%require "3.2"
%define api.pure full
%define api.prefix {formula_yy}
%define parse.error simple
%param {FormulaParser *p}
%expect 0

%code requires {
#include "engine/formula_parser.h"
}

/* Every member is 8 bytes wide, so copying values never mixes store sizes. */
%union {
    double num;
    long slot; /* index into FormulaParser::slots */
    Sheet *sheet;
    const char *str;
    const FunctionEntry *fn;
}

%code {
#include <cmath>

#include "engine/function_table.h"

/* The parser stack starts with room for 200 entries, doubles when full and
 * gives a syntax error beyond 10000, so deep nesting can never exhaust memory. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

int formula_yylex(FORMULA_YYSTYPE *value, FormulaParser *p);

static void formula_yyerror(FormulaParser *p, const char *message) {
    (void)message;
    formula_fail(p, FORMULA_ERR_SYNTAX);
}
}

%token <num> NUMBER
%token <slot> REFERENCE
/* A reference that directly follows a range and its separator inside a call and is
 * itself followed by ":": the first corner of a second range. The tokenizer tells it
 * from REFERENCE by the character after it, so the parser never needs a lookahead
 * token there to choose between a range and a number, and a reference that is a number
 * argument fails at the same position as where no second range could stand. */
%token <slot> CORNER
%token <sheet> SHEETNAME
%token <str> STRING
%token <fn> FUNCTION
%token SEP
/* Returned once the evaluation has failed; no rule accepts it. */
%token FAILED

%nterm <num> expr
%nterm <slot> cellref range range_sep corner second_range

%left '+' '-'
%left '*' '/'
%precedence NEG
%right '^'
%right '<' '>' '='

%%

input:
    %empty
  | expr            { p->result->value = $1; }
  | '=' expr        { if (formula_finish(p, $2)) YYABORT; }
  ;

cellref:
    REFERENCE           { $$ = $1; }
  | SHEETNAME REFERENCE { p->slots[$2].sheet = $1; $$ = $2; }
  ;

range:
    cellref ':' REFERENCE {
        p->slots[$1].second = p->slots[$3].first;
        formula_pop_slots(p, $3);
        $$ = $1;
    }
  ;

/* A range and the separator after it, reduced before the next token is read so
 * that the tokenizer knows a second range may begin there. */
range_sep:
    range SEP { p->range_sep = true; $$ = $1; }
  ;

corner:
    CORNER           { $$ = $1; }
  | SHEETNAME CORNER { p->slots[$2].sheet = $1; $$ = $2; }
  ;

second_range:
    corner ':' REFERENCE {
        p->slots[$1].second = p->slots[$3].first;
        formula_pop_slots(p, $3);
        $$ = $1;
    }
  ;

expr:
    NUMBER              { $$ = $1; }
  | cellref             { if (formula_read_cell(p, $1, &$$)) YYABORT; }
  | expr '+' expr       { $$ = $1 + $3; }
  | expr '-' expr       { $$ = $1 - $3; }
  | expr '*' expr       { $$ = $1 * $3; }
  | expr '/' expr       { $$ = $1 / $3; }
  | '-' expr %prec NEG  { $$ = -$2; }
  | expr '^' expr       { $$ = pow($1, $3); }
  | '(' expr ')'        { $$ = $2; }
  | expr '<' expr       { $$ = $1 < $3; }
  | expr '<' '=' expr   { $$ = $1 <= $4; }
  | expr '>' expr       { $$ = $1 > $3; }
  | expr '>' '=' expr   { $$ = $1 >= $4; }
  | expr '=' expr       { $$ = $1 == $3; }
  | expr '<' '>' expr   { $$ = !($1 == $4); }
  /* function calls, by argument shape */
  | FUNCTION '(' ')'
        { if (formula_call(p, $1, SHAPE_NONE, {}, -1, &$$)) YYABORT; }
  | FUNCTION '(' expr ')'
        { if (formula_call(p, $1, SHAPE_N, {formula_arg_number($3)}, -1, &$$)) YYABORT; }
  | FUNCTION '(' expr SEP expr ')'
        { if (formula_call(p, $1, SHAPE_NN, {formula_arg_number($3), formula_arg_number($5)},
                           -1, &$$)) YYABORT; }
  | FUNCTION '(' expr SEP expr SEP expr ')'
        { if (formula_call(p, $1, SHAPE_NNN, {formula_arg_number($3), formula_arg_number($5),
                                      formula_arg_number($7)}, -1, &$$)) YYABORT; }
  | FUNCTION '(' range ')'
        { if (formula_call(p, $1, SHAPE_R, {formula_arg_range(p, $3)}, $3, &$$)) YYABORT; }
  | FUNCTION '(' range_sep expr ')'
        { if (formula_call(p, $1, SHAPE_RN, {formula_arg_range(p, $3), formula_arg_number($4)},
                           $3, &$$)) YYABORT; }
  | FUNCTION '(' expr SEP range SEP expr ')'
        { if (formula_call(p, $1, SHAPE_NRN, {formula_arg_number($3), formula_arg_range(p, $5),
                                      formula_arg_number($7)}, $5, &$$)) YYABORT; }
  | FUNCTION '(' '#' cellref SEP expr SEP expr ')'
        { if (formula_call(p, $1, SHAPE_CNN, {formula_arg_target(p, $4), formula_arg_number($6),
                                      formula_arg_number($8)}, $4, &$$)) YYABORT; }
  | FUNCTION '(' range_sep STRING SEP expr ')'
        { if (formula_call(p, $1, SHAPE_RSN, {formula_arg_range(p, $3), formula_arg_string($4),
                                      formula_arg_number($6)}, $3, &$$)) YYABORT; }
  | FUNCTION '(' range_sep STRING SEP expr SEP '#' cellref ')'
        { if (formula_call(p, $1, SHAPE_RSNC, {formula_arg_range(p, $3), formula_arg_string($4),
                                       formula_arg_number($6), formula_arg_target(p, $9)},
                           $3, &$$)) YYABORT; }
  | FUNCTION '(' '#' cellref SEP range SEP expr ')'
        { if (formula_call(p, $1, SHAPE_CRN, {formula_arg_target(p, $4), formula_arg_range(p, $6),
                                       formula_arg_number($8)}, $4, &$$)) YYABORT; }
  | FUNCTION '(' range_sep second_range ')'
        { if (formula_call(p, $1, SHAPE_RR, {formula_arg_range(p, $3), formula_arg_range(p, $4)},
                           $3, &$$)) YYABORT; }
  | FUNCTION '(' range_sep expr SEP expr ')'
        { if (formula_call(p, $1, SHAPE_RNN, {formula_arg_range(p, $3), formula_arg_number($4),
                                       formula_arg_number($6)}, $3, &$$)) YYABORT; }
  | FUNCTION '(' expr SEP range ')'
        { if (formula_call(p, $1, SHAPE_NR, {formula_arg_number($3), formula_arg_range(p, $5)},
                           $5, &$$)) YYABORT; }
  ;

%%
