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

%union {
    double num;
    FormulaRef ref;
    FormulaRange range;
    Sheet *sheet;
    const char *str;
    const FunctionEntry *fn;
}

%code {
#include <cmath>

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
%token <ref> REFERENCE
%token <sheet> SHEETNAME
%token <str> STRING
%token <fn> FUNCTION
%token SEP
/* Returned once the evaluation has failed; no rule accepts it. */
%token FAILED

%nterm <num> expr
%nterm <ref> cellref
%nterm <range> range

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
  | SHEETNAME REFERENCE { $$.sheet = $1; $$.ref = $2.ref; }
  ;

range:
    cellref ':' REFERENCE { $$.sheet = $1.sheet; $$.first = $1.ref; $$.second = $3.ref; }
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
        { if (formula_call(p, $1, 1, {}, &$$)) YYABORT; }
  | FUNCTION '(' expr ')'
        { if (formula_call(p, $1, 2, {formula_arg_number($3)}, &$$)) YYABORT; }
  | FUNCTION '(' expr SEP expr ')'
        { if (formula_call(p, $1, 3, {formula_arg_number($3), formula_arg_number($5)},
                           &$$)) YYABORT; }
  | FUNCTION '(' expr SEP expr SEP expr ')'
        { if (formula_call(p, $1, 4, {formula_arg_number($3), formula_arg_number($5),
                                      formula_arg_number($7)}, &$$)) YYABORT; }
  | FUNCTION '(' range ')'
        { if (formula_call(p, $1, 5, {formula_arg_range($3)}, &$$)) YYABORT; }
  | FUNCTION '(' range SEP expr ')'
        { if (formula_call(p, $1, 6, {formula_arg_range($3), formula_arg_number($5)},
                           &$$)) YYABORT; }
  | FUNCTION '(' expr SEP range SEP expr ')'
        { if (formula_call(p, $1, 7, {formula_arg_number($3), formula_arg_range($5),
                                      formula_arg_number($7)}, &$$)) YYABORT; }
  | FUNCTION '(' '#' cellref SEP expr SEP expr ')'
        { if (formula_call(p, $1, 8, {formula_arg_target($4), formula_arg_number($6),
                                      formula_arg_number($8)}, &$$)) YYABORT; }
  | FUNCTION '(' range SEP STRING SEP expr ')'
        { if (formula_call(p, $1, 9, {formula_arg_range($3), formula_arg_string($5),
                                      formula_arg_number($7)}, &$$)) YYABORT; }
  | FUNCTION '(' range SEP STRING SEP expr SEP '#' cellref ')'
        { if (formula_call(p, $1, 10, {formula_arg_range($3), formula_arg_string($5),
                                       formula_arg_number($7), formula_arg_target($10)},
                           &$$)) YYABORT; }
  | FUNCTION '(' '#' cellref SEP range SEP expr ')'
        { if (formula_call(p, $1, 11, {formula_arg_target($4), formula_arg_range($6),
                                       formula_arg_number($8)}, &$$)) YYABORT; }
  ;

%%
