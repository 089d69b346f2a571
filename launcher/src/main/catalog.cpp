/*
 * Holds the three catalogue entries the window lists, in page order; only the last sets its final
 * field true.
 */
#include "main/catalog.h"

namespace pelmor {

const std::array<CatalogEntry, 3> CATALOG{{
    {"word", "Pelmor Scrivo", "pelmor-scrivo", "Write and edit Word documents.", false},
    {"pdf", "Pelmor Folvo", "pelmor-folvo", "Fill in, sign, mark up and rearrange PDFs.", false},
    {"mail", "Pelmor Postra", "pelmor-postraweb", "Your Gmail and Outlook, with your matters.", true},
}};

}  // namespace pelmor
