/*
 * Expands the row coding of both folder records and supplies the folder type's reader.
 */
#include "DataModels/Folder.h"

#include "DataModels/FieldList.h"
#include "DataModels/RecordCoding.h"

namespace vessa {

namespace fields {
// Must precede the expansions below, whose qualified call finds only overloads already declared. A
// stored 2 is rejected with "2 is not a folder type."
void read(RowReader& r, const char* column, FolderType& value) { readCase(r, column, value, folderTypeFromValue, "a folder type"); }
} // namespace fields

VESSA_DEFINE_ROW_CODING(Folder, VESSA_FOLDER_FIELDS)
VESSA_DEFINE_ROW_CODING(FolderAsset, VESSA_FOLDER_ASSET_FIELDS)

} // namespace vessa
