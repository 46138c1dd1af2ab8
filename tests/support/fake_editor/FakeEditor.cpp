// A stand-in external editor for the insertion tests: one window that, on Ctrl+V, writes the
// text/uri-list it finds on the clipboard to the file named by its first argument (written
// under a temporary name and renamed, so a reader never sees half of it).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QSaveFile>

namespace {

class EditorWindow : public QLabel {
public:
    explicit EditorWindow(QString output) : QLabel(QStringLiteral("Fake Editor")), output_(std::move(output)) {
        setWindowTitle(QStringLiteral("Fake Editor"));
        setMinimumSize(320, 200);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier) {
            const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
            QSaveFile file(output_);
            if (data && file.open(QIODevice::WriteOnly)) {
                file.write(data->data(QStringLiteral("text/uri-list")));
                file.commit();
            }
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    QString output_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    EditorWindow window(QString::fromLocal8Bit(argv[1]));
    window.show();
    return app.exec();
}
