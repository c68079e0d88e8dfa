/*
 * Stores associations as Qt dynamic properties: boxed values as qulonglong, direct objects as
 * QPointer, and a view's window-view flag and tag under their own property names.
 */
#include "ui/window/associated_data.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

void LAssociatedData::SetData(std::uint64_t value, QObject* object, const char* key) {
    if (object) object->setProperty(key, QVariant::fromValue<qulonglong>(value));
}

std::uint64_t LAssociatedData::GetData(const QObject* object, const char* key) {
    if (!object) return 0;
    QVariant value = object->property(key);
    // An absent property is an invalid QVariant, which does not convert, so a missing value reads
    // 0 just like a stored 0; HasData tells the two apart.
    return value.canConvert<qulonglong>() ? value.toULongLong() : 0;
}

bool LAssociatedData::HasData(const QObject* object, const char* key) {
    return object && object->property(key).isValid();
}

void LAssociatedData::SetDataDirect(QObject* value, QObject* object, const char* key) {
    if (!object) return;
    // A null value clears the key instead of storing a null pointer, so HasData afterwards reads
    // false.
    if (!value) {
        Clear(object, key);
        return;
    }
    object->setProperty(key, QVariant::fromValue(QPointer<QObject>(value)));
}

QObject* LAssociatedData::GetDataDirect(const QObject* object, const char* key) {
    if (!object) return nullptr;
    QVariant value = object->property(key);
    if (!value.canConvert<QPointer<QObject>>()) return nullptr;
    return value.value<QPointer<QObject>>().data();
}

void LAssociatedData::Clear(QObject* object, const char* key) {
    // Setting an invalid QVariant removes the dynamic property from the object.
    if (object) object->setProperty(key, QVariant());
}

namespace {

LWindowAnchor* AnchorOfView(const QWidget* view) {
    // dynamic_cast gives null when the key holds an object that is not an anchor.
    return dynamic_cast<LWindowAnchor*>(LAssociatedData::GetDataDirect(view, LAssociationKey::kWindow));
}

}  // namespace

LWindow* LGetWindowFromView(const QWidget* view) {
    LWindowAnchor* anchor = AnchorOfView(view);
    return anchor ? anchor->Window() : nullptr;
}

LWindowEvents* LGetWindowEventsFromView(const QWidget* view) {
    LWindowAnchor* anchor = AnchorOfView(view);
    return anchor ? anchor->Events() : nullptr;
}

// ---- views ---------------------------------------------------------------------------

namespace {

constexpr char kIsWindowViewProperty[] = "IsWindowView";
constexpr char kTagProperty[] = "LViewTag";

}  // namespace

void LSetIsWindowView(QWidget* view, bool isWindowView) {
    if (view) view->setProperty(kIsWindowViewProperty, isWindowView);
}

bool LIsWindowView(const QWidget* view) {
    return view && view->property(kIsWindowViewProperty).toBool();
}

void LSetViewTag(QWidget* view, std::int64_t tag) {
    if (view) view->setProperty(kTagProperty, QVariant::fromValue<qlonglong>(tag));
}

std::int64_t LViewTag(const QWidget* view) {
    // An untagged view reads 0, the same as a view tagged 0.
    return view ? view->property(kTagProperty).toLongLong() : 0;
}
