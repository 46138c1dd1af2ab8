/*
 * Expands the editor's row reading and parameter binding from its field list.
 */
#include "DataModels/ExternalEditor.h"

#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"

namespace vessa {

VESSA_DEFINE_ROW_CODING(ExternalEditor, VESSA_EXTERNAL_EDITOR_FIELDS)

} // namespace vessa
