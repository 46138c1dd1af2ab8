#include "DataModels/AudioTag.h"

#include <QJsonValue>

#include "DataModels/RecordCoding.h"

namespace vessa {

std::optional<QString> tagTitleProblem(const QString& title) {
    if (title.size() > kMaxTagTitleLength)
        return QStringLiteral("A tag title can have at most %1 characters.").arg(kMaxTagTitleLength);
    for (const QChar c : title)
        if (c.category() == QChar::Other_Control) return QStringLiteral("A tag title cannot contain control characters.");
    return std::nullopt;
}

Result<AudioTag> AudioTag::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    AudioTag tag;
    tag.id = r.optionalInteger("id");
    tag.title = r.text("title");
    tag.color = r.text("color");
    return r.finish(std::move(tag));
}

void AudioTag::bind(Statement& s) const {
    s.bind(1, id);
    s.bind(2, title);
    s.bind(3, color);
}

QJsonObject AudioTag::toJson() const {
    QJsonObject object;
    if (id) object.insert(QStringLiteral("id"), static_cast<qint64>(*id));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("color"), color);
    return object;
}

Result<AudioTag> AudioTag::fromJson(const QJsonObject& object) {
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue color = object.value(QStringLiteral("color"));
    if (!title.isString() || !color.isString())
        return std::unexpected(VessaError::decode("A tag needs the text fields \"title\" and \"color\"."));
    AudioTag tag{std::nullopt, title.toString(), color.toString()};
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isDouble()) tag.id = id.toInteger();
    else if (!id.isUndefined() && !id.isNull())
        return std::unexpected(VessaError::decode("The \"id\" of a tag must be an integer."));
    return tag;
}

size_t qHash(const AudioTag& tag, size_t seed) noexcept {
    return qHashMulti(seed, tag.id.has_value(), tag.id.value_or(0), tag.title, tag.color);
}

size_t qHash(const TagWithCount& tag, size_t seed) noexcept { return qHashMulti(seed, tag.tag, tag.fileCount); }

Result<AudioAssetTag> AudioAssetTag::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    AudioAssetTag link;
    link.audioAssetId = r.integer("audioAssetId");
    link.audioTagId = r.integer("audioTagId");
    return r.finish(std::move(link));
}

void AudioAssetTag::bind(Statement& s) const {
    s.bind(1, audioAssetId);
    s.bind(2, audioTagId);
}

Result<TagVectorRecord> TagVectorRecord::fromRow(const Row& row) {
    RowReader r(row, "audioTag");
    TagVectorRecord record;
    record.id = r.integer("id");
    record.title = r.text("title");
    record.sfxVector = r.optionalBytes("sfxVector");
    record.musicVector = r.optionalBytes("musicVector");
    return r.finish(std::move(record));
}

} // namespace vessa
