// A stand-in for another program that files are dragged into (a DAW, a file manager): one window,
// kept above the others, that accepts any drop with a copy and, for every format the drop offers,
// asks the source for its bytes, as such a program does after the drop. Each drop is written to
// drop-N.json in the folder named by the first argument; where the window sits on the screen goes
// to window.json there whenever it moves. Both are written under a temporary name and renamed,
// so a reader never sees half of them.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

bool writeJson(const QString& path, const Json& object) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::fromStdString(object.dump(4)));
    return file.commit();
}

class DropWindow : public QWidget {
public:
    explicit DropWindow(QDir output) : output_(std::move(output)) {
        setWindowTitle(QStringLiteral("Drop Target"));
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setAcceptDrops(true);
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::darkGreen));
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        Json formats = Json::array();
        for (const QString& format : event->mimeData()->formats()) {
            const QByteArray bytes = event->mimeData()->data(format);
            formats.push_back(Json{{"format", format.toStdString()}, {"base64", bytes.toBase64().toStdString()}});
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        ++drops_;
        writeJson(output_.filePath(QStringLiteral("drop-%1.json").arg(drops_)),
                  Json{{"formats", std::move(formats)}});
    }
    void moveEvent(QMoveEvent*) override { reportGeometry(); }
    void resizeEvent(QResizeEvent*) override { reportGeometry(); }
    void showEvent(QShowEvent*) override {
        // The window manager may still place the window after the first map.
        QTimer::singleShot(300, this, [this] { reportGeometry(); });
    }

private:
    void reportGeometry() {
        if (!isVisible()) return;
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        writeJson(output_.filePath(QStringLiteral("window.json")),
                  Json{{"x", origin.x()}, {"y", origin.y()}, {"width", width()}, {"height", height()}});
    }

    QDir output_;
    int drops_ = 0;
};

} // namespace

// drop_target OUTPUT_FOLDER X Y WIDTH HEIGHT
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 6) return 2;
    DropWindow window{QDir(QString::fromLocal8Bit(argv[1]))};
    window.setGeometry(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt(),
                       QString::fromLatin1(argv[4]).toInt(), QString::fromLatin1(argv[5]).toInt());
    window.show();
    return app.exec();
}
