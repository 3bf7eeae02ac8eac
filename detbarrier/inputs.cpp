/*
 * Holds the input names that messages print, in the order of DetInput; a name dropped here would
 * leave a null pointer at the end.
 */
#include "detbarrier/inputs.h"

namespace barrier {

const char* const detInputName[kDetInputCount] = {
    "layout",        "symTerms",      "symPlus",        "symMinus",    "symCrossLeft", "symCrossRight",
    "symValues",     "skewTerms",     "skewLeft",       "skewRight",   "skewValues",   "rectTerms",
    "rectLeft",      "rectRight",     "rectValues",     "scalarTerms", "scalarPlus",   "scalarMinus",
    "scalarValues",  "scalarFactors", "scalarFactorsT", "constTerm",   "mode"};

}  // namespace barrier
