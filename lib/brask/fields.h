// The image-descriptor field routines: fields of IRAF's image descriptor
// read and written directly, every argument by address, as the descriptor
// bindings call them. Private to lib/brask.
#ifndef KELM_LIB_BRASK_FIELDS_H_
#define KELM_LIB_BRASK_FIELDS_H_

#include "iraf_abi.h"

namespace brask::field {

// The most axes an image has.
constexpr XINT kMaxDim = 7;

XINT imgtyx(XINT *im);
XINT imgndm(XINT *im);
XINT imglen(XINT *im, XINT *axis);
XINT imgcte(XINT *im);
XINT imgmte(XINT *im);
XINT imglie(XINT *im);
XREAL imgmax(XINT *im);
XREAL imgmin(XINT *im);
void imgpie(XINT *im, XCHAR *out, XINT *maxch);
void imgtie(XINT *im, XCHAR *out, XINT *maxch);
void imghiy(XINT *im, XCHAR *out, XINT *maxch);
XINT imgusa(XINT *im);

void imptyx(XINT *im, XINT *value);
void impndm(XINT *im, XINT *value);
void implen(XINT *im, XINT *axis, XINT *value);
void impcte(XINT *im, XINT *value);
void impmte(XINT *im, XINT *value);
void implie(XINT *im, XINT *value);
void impmax(XINT *im, XREAL *value);
void impmin(XINT *im, XREAL *value);
void imppie(XINT *im, XCHAR *text);
void imptie(XINT *im, XCHAR *text);
void imphiy(XINT *im, XCHAR *text);

}  // namespace brask::field

#endif  // KELM_LIB_BRASK_FIELDS_H_
