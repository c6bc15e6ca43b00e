// Photo upload to the PC's image viewer, then turning, zooming and closing it from the phone.
import { $, formatBytes, toast } from './ui.js';

const STALL_TIMEOUT_MS = 30000;
const MAX_UPLOAD_BYTES = 64 * 1024 * 1024;

export class Photo {
  constructor({ send }) {
    this.send = send;
    this.xhr = null;
    this.thumbUrl = '';
    for (const id of ['photo-camera', 'photo-gallery']) {
      const input = $(id);
      input.addEventListener('change', () => {
        const file = input.files && input.files[0];
        input.value = '';  // the same photo can be picked again
        if (file) this.upload(file);
      });
    }
    $('upload-cancel').addEventListener('click', () => {
      if (this.xhr) this.xhr.abort();
    });
    $('image-controls').addEventListener('click', (event) => {
      const button = event.target.closest('[data-cmd]');
      if (!button) return;
      if ($('image-controls').getAttribute('aria-disabled') === 'true') {
        toast('请先发送一张图片', 'error');
        return;
      }
      const message = { action: 'image_control', cmd: button.dataset.cmd };
      if (button.dataset.value !== undefined) message.value = Number(button.dataset.value);
      if (this.send(message)) {
        if (navigator.vibrate) navigator.vibrate(10);
        if (message.cmd === 'close') {
          this.setControls(false);
          this.setStatus('idle', '图片已在电脑上关闭。');
        }
      }
    });
  }

  setControls(enabled) {
    $('image-controls').setAttribute('aria-disabled', String(!enabled));
  }

  setStatus(state, text) {
    $('upload').dataset.state = state;
    $('upload-status').textContent = text;
  }

  upload(file) {
    if (this.xhr) this.xhr.abort();
    if (this.thumbUrl) URL.revokeObjectURL(this.thumbUrl);
    this.thumbUrl = URL.createObjectURL(file);
    const thumb = $('upload-thumb');
    thumb.src = this.thumbUrl;
    thumb.hidden = false;
    $('upload-name').textContent = file.name || '照片';
    if (file.size > MAX_UPLOAD_BYTES) {
      this.setStatus('error', `图片太大（${formatBytes(file.size)}），最大 64 MB。`);
      return;
    }

    const progress = $('upload-progress');
    const bar = $('upload-bar');
    bar.style.width = '0%';
    progress.hidden = false;
    $('upload-cancel').hidden = false;
    this.setStatus('uploading', `正在发送… 0 / ${formatBytes(file.size)}`);

    const form = new FormData();
    form.append('file', file, file.name || 'photo.jpg');
    const xhr = new XMLHttpRequest();
    this.xhr = xhr;
    let stallTimer = 0;
    let abortText = '已取消发送。';
    // A link that stops moving must not leave the bar hanging forever.
    const armStall = () => {
      clearTimeout(stallTimer);
      stallTimer = setTimeout(() => {
        abortText = '网络太慢，发送已停止，请重试。';
        xhr.abort();
      }, STALL_TIMEOUT_MS);
    };
    const finish = (state, text) => {
      clearTimeout(stallTimer);
      if (this.xhr !== xhr) return;
      this.xhr = null;
      progress.hidden = true;
      $('upload-cancel').hidden = true;
      this.setStatus(state, text);
      if (state === 'done') {
        this.setControls(true);
        toast('图片已发送到电脑');
      }
    };

    xhr.upload.onprogress = (event) => {
      armStall();
      if (!event.lengthComputable) return;
      const percent = Math.round((event.loaded / event.total) * 100);
      bar.style.width = `${percent}%`;
      this.setStatus('uploading', `正在发送… ${percent}%（${formatBytes(event.loaded)} / ${formatBytes(event.total)}）`);
    };
    xhr.upload.onload = () => {
      armStall();
      bar.style.width = '100%';
      this.setStatus('uploading', '已发送，等待电脑确认…');
    };
    xhr.onload = () => {
      let body = null;
      try { body = JSON.parse(xhr.responseText); } catch { /* not JSON */ }
      if (xhr.status === 200 && body && body.status === 'success') {
        finish('done', '✓ 已在电脑上打开');
      } else if (xhr.status === 413) {
        finish('error', '图片太大，电脑拒收（最大 64 MB）。');
      } else {
        const detail = body && body.detail ? `：${body.detail}` : '';
        finish('error', `电脑未能接收图片（错误 ${xhr.status}）${detail}`);
      }
    };
    xhr.onerror = () => finish('error', '网络中断，图片没有发出，请重试。');
    xhr.onabort = () => finish('error', abortText);
    xhr.open('POST', '/api/upload');
    xhr.send(form);
    armStall();
  }
}
